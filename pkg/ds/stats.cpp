#include "pkg/ds/stats.h"

namespace zelk::ds {

std::string_view StatFlagText(std::string_view flag) {
  if (flag.size() != 1) return "Unknown";
  switch (flag[0]) {
    case 'g':
      return "Gauge";
    case 'q':
      return "Boolean";
    case 'b':
      return "Bitmap";
    case 'c':
      return "Counter";
    default:
      return "Unknown";
  }
}

}  // namespace zelk::ds

// The permission type registry: the record types under permission control,
// each named by one lower-case word (the type's name in lower case). The
// words are the resource types of permissions and access rights.
#pragma once

#include <span>
#include <string_view>
#include <type_traits>

namespace zelk::ds {

// Type name, then its word; kept in ascending byte order of the words.
#define ZELK_PERM_TYPES(X)                                \
  X(Account, "account")                                   \
  X(ACMEAccount, "acmeaccount")                           \
  X(Agent, "agent")                                       \
  X(ASNRoute, "asnroute")                                 \
  X(ASNTag, "asntag")                                     \
  X(BasicInvalidationRequest, "basicinvalidationrequest") \
  X(CertificateTLS, "certificatetls")                     \
  X(CIDRRoute, "cidrroute")                               \
  X(CIDRTag, "cidrtag")                                   \
  X(Command, "command")                                   \
  X(Config, "config")                                     \
  X(ConfigSet, "configset")                               \
  X(CustomSession, "customsession")                       \
  X(Deploy, "deploy")                                     \
  X(DeployLog, "deploylog")                               \
  X(Domain, "domain")                                     \
  X(ExternalRoute, "externalroute")                       \
  X(File, "file")                                         \
  X(FileVersion, "fileversion")                           \
  X(GeolocationRoute, "geolocationroute")                 \
  X(GeolocationTag, "geolocationtag")                     \
  X(GitConfig, "gitconfig")                               \
  X(GitRepo, "gitrepo")                                   \
  X(IDP, "idp")                                           \
  X(Invalidation, "invalidation")                         \
  X(LogEntry, "logentry")                                 \
  X(Org, "org")                                           \
  X(Perm, "perm")                                         \
  X(PluginGRPC, "plugingrpc")                             \
  X(PrivateToken, "privatetoken")                         \
  X(RegExpRoute, "regexproute")                           \
  X(RegExpTag, "regexptag")                               \
  X(RejectRoute, "rejectroute")                           \
  X(Role, "role")                                         \
  X(RollingUpgrade, "rollingupgrade")                     \
  X(Router, "router")                                     \
  X(RouterTrace, "routertrace")                           \
  X(RoutingPlugin, "routingplugin")                       \
  X(RoutingRules, "routingrules")                         \
  X(Session, "session")                                   \
  X(SharedToken, "sharedtoken")                           \
  X(Tag, "tag")                                           \
  X(TagRoute, "tagroute")                                 \
  X(ZEMGroup, "zemgroup")

// Declared only: the word of a type needs no definition of it.
#define ZELK_PERM_DECLARE(type, word) struct type;
ZELK_PERM_TYPES(ZELK_PERM_DECLARE)
#undef ZELK_PERM_DECLARE

// The word of a record type; defined for the registered types only, so asking
// for any other type fails to compile.
template <class T>
struct PermType;

#define ZELK_PERM_TRAIT(type, word)                 \
  template <>                                       \
  struct PermType<type> {                           \
    static constexpr std::string_view value = word; \
  };
ZELK_PERM_TYPES(ZELK_PERM_TRAIT)
#undef ZELK_PERM_TRAIT

namespace perm_detail {

template <class T>
concept Registered = requires {
  PermType<T>::value;
};

// A reference or a list stands for its element type, one level deep.
template <class T>
struct Element {
  using type = T;
};
template <class T>
struct Element<T*> {
  using type = T;
};
template <class T>
requires(!Registered<T> && requires { typename T::element_type; }) struct Element<T> {
  using type = typename T::element_type;
};
template <class T>
requires(
    !Registered<T> && !requires { typename T::element_type; } &&
    requires { typename T::value_type; }) struct Element<T> {
  using type = typename T::value_type;
};

}  // namespace perm_detail

// The words of the registry in ascending byte order.
std::span<const std::string_view> PermGetTypesSorted();

// The word of a record type, given a record, a reference to one (pointer,
// smart pointer, box) or a list of them.
template <class T>
constexpr std::string_view PermGetType(const T&) {
  using Element = typename perm_detail::Element<std::remove_cv_t<T>>::type;
  return PermType<std::remove_cv_t<Element>>::value;
}

}  // namespace zelk::ds

# shellcheck shell=bash
# What the whole-process benchmarks share: a temporary HOME and working
# folder, removed at the end with every process started here; the figures'
# arithmetic; the stand-in controller and a session against it. Sourced by
# bench/run and bench/ca_file once they have set `controller` (the stand-in's
# binary) and `set -euo pipefail`.
: "${controller:?the binary of the stand-in controller}"

# Ends the script unless every program named is there.
require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps" >&2; exit 1; }
  done
}

tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
export HOME="$tmp/home"
mkdir -p "$HOME"

# ---- figures

# Median in milliseconds of the command at index $2 of hyperfine's export $1.
median() { jq -r ".results[$2].median * 1000" "$1"; }
# "met" when $1 <= $2, else "MISSED".
within() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b ? "met" : "MISSED") }'; }
# $1 / $2 with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.1f ms", a }'; }

# ---- the stand-in controller

# Starts the stand-in controller with a fleet of $1 agents (and any further
# options of the controller), logs in with curl and writes the session; sets
# url, token and cfg. Over HTTPS (--https) it also sets ca_file, the
# controller's certificate, which the session names as its CA file.
fleets=0
start_fleet() {
  local n=$1
  shift
  fleets=$((fleets + 1))
  local out="$tmp/controller-$fleets.out" err="$tmp/controller-$fleets.err" lines=1 arg
  for arg in "$@"; do [ "$arg" = --https ] && lines=2; done
  "$controller" --agents "$n" "$@" --exit-after 1800 >"$out" 2>"$err" &
  pids+=($!)
  controller_pid=$!
  for _ in $(seq 1 600); do
    [ "$(wc -l <"$out")" -ge "$lines" ] && break
    kill -0 "$controller_pid" 2>/dev/null || { cat "$err" >&2; exit 1; }
    sleep 0.2
  done
  url=$(head -n1 "$out")
  [ -n "$url" ] || { echo "the fake controller did not start" >&2; exit 1; }
  ca_file=$(sed -n 2p "$out")
  local tokens
  tokens=$(curl -q -s -f ${ca_file:+--cacert "$ca_file"} -u demo:demo -X POST "$url/api/v1/auth/login")
  token=$(jq -r .accessToken <<<"$tokens")
  cfg="$tmp/zelk-$fleets.yml"
  cat >"$cfg" <<EOF
endpoint: $url
username: demo
accesstoken: $token
refreshtoken: $(jq -r .refreshToken <<<"$tokens")
accessexpire: $(jq -r .accessExpire <<<"$tokens")
refreshexpire: $(jq -r .refreshExpire <<<"$tokens")
EOF
  [ -z "$ca_file" ] || echo "ca: $ca_file" >>"$cfg"
}

# Stops a process this script started and forgets it, so that the clean-up
# never signals a number the system may have given to another process.
stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  local kept=()
  for pid in "${pids[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  pids=("${kept[@]}")
}
stop_fleet() { stop "$controller_pid"; }

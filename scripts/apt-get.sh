# shellcheck shell=bash
# apt-get as the install scripts call it; sourced, not run (tests/scripts uses it too).

# Several builds may install at once: wait for the package lock instead of failing.
apt_opts=(-o DPkg::Lock::Timeout=600)

# apt_get ARGS...: apt-get with those options (through sudo when not root), never asking.
apt_get() {
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" "$@" </dev/null
}

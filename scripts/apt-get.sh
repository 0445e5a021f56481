# shellcheck shell=bash
# apt-get as the install scripts call it; sourced, not run (tests/scripts uses it too).

# Several builds may install at once: wait for the package lock instead of failing.
# A configuration file already on disk (one the Swift peer wrote before its package came,
# or one changed since) is kept, and the package's version lands beside it as .dpkg-dist;
# dpkg never stops at its question.
apt_opts=(-o DPkg::Lock::Timeout=600 -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)

# apt_get ARGS...: apt-get with those options (through sudo when not root), never asking.
apt_get() {
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" "$@" </dev/null
}

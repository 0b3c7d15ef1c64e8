# Debian packages the build and the tests need; sourced by the scripts.
QORM_PACKAGES="cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libqpdf-dev"
# What the main job's release build adds: the allocator it links.
QORM_RELEASE_PACKAGES="libjemalloc-dev"

# Installs the packages named (QORM_PACKAGES when none are) that are missing.
qorm_install_missing() {
  local wanted="${*:-$QORM_PACKAGES}"
  local missing=""
  for p in $wanted; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" != "0" ]; then
    echo "missing packages:$missing (run as root, or install them)" >&2
    return 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
}

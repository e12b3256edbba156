# Helpers shared by scripts/test and scripts/run.

zv_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Installs the Debian packages listed in scripts/debian-packages.txt that are missing.
zv_install_packages() {
  local missing=() pkg
  while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done <"$zv_root/scripts/debian-packages.txt"
  ((${#missing[@]} == 0)) && return 0
  echo "installing: ${missing[*]}"
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# zv_build <build-dir> <sanitizer: address|thread|empty> [extra cmake args...]
zv_build() {
  local dir=$1 san=$2
  shift 2
  cmake -S "$zv_root" -B "$dir" -G Ninja -DZV_SANITIZE="$san" "$@" >/dev/null
  cmake --build "$dir" --parallel "${ZV_JOBS:-$(nproc)}"
}

# Shared by the tests: a fresh folder of the sample drivers, owned by the
# user the program runs as, and `as_user` to run a command as that user.
set -eu

DRIVERS=/usr/share/tovren-setup/drivers
export LANG=C.UTF-8 TZ=UTC

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work="${AUTOPKGTEST_TMP:?run by autopkgtest, which sets AUTOPKGTEST_TMP}/work"
if [ "$(id -u)" = 0 ]; then
  # Root reads and writes every file, which is not what a user meets:
  # the program runs as nobody, in a folder given to nobody.
  as_user() { runuser -u nobody -- "$@"; }
  mkdir -p "$work"
  chown nobody: "$work"
  # nobody must reach the folder through the ones above it.
  folder="$work"
  while [ "$folder" != / ]; do
    folder=$(dirname "$folder")
    chmod o+x "$folder"
  done
else
  as_user() { "$@"; }
  mkdir -p "$work"
fi
# The program names the folder it works on by its real path.
work=$(realpath "$work")
as_user cp -p "$DRIVERS"/*.COM "$work"/
[ "$(as_user stat -c %U "$work/DAC16.COM")" = "$(as_user id -un)" ] ||
  fail "the copied drivers are not the user's own"

#!/usr/bin/env bash
# Checks the Debian package: its dependencies and files, lintian, the
# hardening of every program and module, the manual page, then unpacks it
# into a scratch root and runs the installed program from there.
#   package_checks.sh BUILD PACKAGE.deb   check that package
#   package_checks.sh BUILD FOLDER        make the package in FOLDER first
#                                         (cpack -G DEB), then check it
# $3, $4: the version and build number the package must carry.
set -u
build=$1 target=$2 version=$3 number=$4
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps dpkg-architecture lintian hardening-check man; do command -v $tool >/dev/null || { echo "no $tool"; exit 77; }; done
if [ -d "$target" ] || [ "${target%.deb}" = "$target" ]; then
  rm -rf "$target"; mkdir -p "$target"
  (cd "$build" && cpack -G DEB -B "$target") >"$target/cpack.log" 2>&1 || { cat "$target/cpack.log"; fail "cpack"; }
  deb=$(ls "$target"/quorvane_*.deb 2>/dev/null | head -1)
else
  deb=$target
fi
[ -f "$deb" ] || fail "no package"
echo "package: $deb"

info=$(dpkg-deb --info "$deb") || fail "dpkg-deb --info"
field() { sed -n "s/^ $1: //p" <<<"$info"; }
[ "$(field Package)" = quorvane ] || fail "package name '$(field Package)'"
[ "$(field Version)" = "$version-$number" ] || fail "version '$(field Version)', not $version-$number"
depends=$(field Depends)
echo "depends: $depends"
# xdg-open opens items in the browser where no desktop portal answers.
grep -qE "(^|, )xdg-utils( |,|$)" <<<"$(field Recommends)" || fail "Recommends lacks xdg-utils: $(field Recommends)"
# Read from the libraries the programs link, not written by hand.
for lib in libc6 libqt6core6 libqt6widgets6 libqt6webenginecore6 libcurl4 libssl3 libsecret-1-0 libxml2 libecal-2.0-2 \
           libqt6multimedia6; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib"
done

contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}') || fail "dpkg-deb --contents"
# The modules in the architecture's library folder (a folder right under
# /usr/lib would have CPack call ldconfig), each one the build made.
modules=./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/quorvane
names=$(cd "$build/lib/quorvane" && ls *.so 2>/dev/null)
[ -n "$names" ] || fail "the build has no modules in $build/lib/quorvane"
for f in ./usr/bin/quorvane $(for n in $names; do echo "$modules/$n"; done) \
         ./usr/share/applications/quorvane.desktop ./usr/share/metainfo/com.quorvane.Quorvane.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/quorvane.svg ./usr/share/quorvane/defaults.plist \
         ./usr/share/doc/quorvane/copyright ./usr/share/doc/quorvane/changelog.Debian.gz \
         ./usr/share/man/man1/quorvane.1.gz; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done
! grep -qE "demo|/test" <<<"$contents" || fail "the package carries the demo or tests: $(grep -E "demo|/test" <<<"$contents")"
# A package-managed copy is never updated by the program: no root helper,
# installer service or polkit action for nobody to use.
! grep -qE "update-helper|installer-service|polkit" <<<"$contents" ||
  fail "the package carries what only self-updating needs: $(grep -E "update-helper|installer-service|polkit" <<<"$contents")"
! grep -q "^\./usr/lib/quorvane/" <<<"$contents" || fail "the package has modules in /usr/lib/quorvane"
control=$(mktemp -d)
dpkg-deb --control "$deb" "$control" || fail "dpkg-deb --control"
for script in preinst postinst prerm postrm; do
  [ ! -e "$control/$script" ] || fail "the package has a $script: $(cat "$control/$script")"
done
rm -rf "$control"

# lintian: no error or warning but those named here, each with its reason
# (tag => why it stays). None stays today.
declare -A allowed=(
)
lintian_out=$(lintian --allow-root --no-cfg --display-level ">=warning" "$deb" 2>&1); lrc=$?
echo "lintian:"; echo "${lintian_out:-  (nothing)}"
[ $lrc -le 2 ] || fail "lintian failed ($lrc)"
unexpected=
while read -r level pkg tag rest; do
  case $level in E:|W:) ;; *) continue ;; esac
  if [ -n "${allowed[$tag]:-}" ]; then
    echo "allowed: $tag (${allowed[$tag]})"
  else
    unexpected+="$level $tag $rest"$'\n'
  fi
done <<<"$lintian_out"
[ -z "$unexpected" ] || fail "lintian:"$'\n'"$unexpected"

root=$(mktemp -d); trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root" || fail "dpkg -x"
# Debian's hardening on every ELF file: stack protector, fortified libc
# calls, read-only relocations bound at start. Fortify turns a call into its
# checked form only where the compiler cannot prove the size: a module whose
# few memcpy/memmove calls all have known sizes shows "only unprotected
# functions" or none at all. So the programs must show checked calls, and
# the build's compile commands show fortify on every source.
elves=0
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  elves=$((elves + 1))
  report=$(hardening-check "$f" 2>&1)
  wanted=("Stack protected: yes" "Read-only relocations: yes" "Immediate binding: yes")
  [[ $f == "$root/usr/bin/"* ]] && wanted+=("Fortify Source functions: yes")
  for want in "${wanted[@]}"; do
    grep -qF "$want" <<<"$report" || fail "hardening of ${f#$root}: $report"
  done
  echo "  ${f#$root}: $(sed -n 's/^ Fortify Source functions: //p' <<<"$report")"
done < <(find "$root" -type f -print0)
[ $elves -gt 0 ] || fail "no ELF file in the package"
python3 - "$build/compile_commands.json" <<'PY' || fail "sources compiled without the hardening flags"
import json, sys
commands = json.load(open(sys.argv[1]))
bare = [c["file"] for c in commands
        if not all(f in c["command"] for f in ("-fstack-protector-strong", "-D_FORTIFY_SOURCE=2", "-Werror=format-security"))]
print("compile commands without the hardening flags:", *bare[:20], sep="\n  ") if bare else None
sys.exit(1 if bare or not commands else 0)
PY
echo "hardening: $elves ELF files with stack protector, fortify, relro and BIND_NOW"

# The manual page renders without a warning and names every option --help
# lists.
page=$root/usr/share/man/man1/quorvane.1.gz
rendered=$(MANWIDTH=80 man --warnings -l "$page" 2>"$root/man.err") || fail "man -l: $(cat "$root/man.err")"
[ ! -s "$root/man.err" ] || fail "man -l warns: $(cat "$root/man.err")"
grep -q "YOUR OWN EBAY CREDENTIALS" <<<"$rendered" || fail "the manual page lacks the credentials file's form"
help=$(HOME=$root QT_QPA_PLATFORM=offscreen "$root/usr/bin/quorvane" --help 2>&1) || fail "--help: $help"
for option in $(grep -oE -- "(^| )--[a-z-]+" <<<"$help" | tr -d ' ' | sort -u); do
  grep -qF -- "$option" <<<"$rendered" || fail "the manual page lacks $option, which --help lists"
done
echo "manual page: $(wc -l <<<"$rendered") lines"

for check in files desktop window wmclass; do
  extra=(); [ $check = files ] && extra=(package)
  "$here/install_checks.sh" $check "$root" /usr "$build" "${extra[@]}"; rc=$?
  [ $rc -eq 77 ] && { echo "skipped: $check (a tool is missing)"; continue; }
  [ $rc -eq 0 ] || fail "the unpacked package: $check"
done
"$here/../../shell/tests/program_options.sh" "$root/usr/bin/quorvane" "$version" "$number" || fail "the unpacked package's --version"
echo "package checked: $deb"

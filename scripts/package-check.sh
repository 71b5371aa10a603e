#!/usr/bin/env bash
# Builds the Debian package (./build.sh package) and checks it as a
# distribution would: lintian (errors and warnings fail; overrides in
# packaging/lintian-overrides), desktop-file-validate, appstreamcli, the
# files it must hold, and every program started from the package's files
# extracted into a temporary root.
set -euo pipefail
cd "$(dirname "$0")/.."

./build.sh package
debs=(build-package/modcfg_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "expected one package, found: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
echo "== $deb"

fail() { echo "FAIL: $*" >&2; exit 1; }

# The command-line programs and the option each is started with.
declare -A cli_programs=([modsim]=--help [modcfgctl]=--version)
window_programs=(modcfg modcfg-bw)

echo "== lintian"
lintian --pedantic --display-info --fail-on error,warning "$deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

echo "== files"
listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||')
expected=(usr/lib/udev/rules.d/70-modcfg.rules usr/share/doc/modcfg/copyright usr/share/doc/modcfg/changelog.Debian.gz)
for program in "${!cli_programs[@]}" "${window_programs[@]}"; do
    expected+=("usr/bin/$program" "usr/share/man/man1/$program.1.gz")
done
# modcfgctl's shell completion, where bash, zsh and fish look for it.
expected+=(usr/share/bash-completion/completions/modcfgctl usr/share/zsh/site-functions/_modcfgctl
    usr/share/fish/vendor_completions.d/modcfgctl.fish)
for f in "${expected[@]}"; do
    grep -qx "$f" <<<"$listing" || fail "$f missing from the package"
done
grep -v '^#' "$root/usr/lib/udev/rules.d/70-modcfg.rules" | grep -q . && fail "the udev rule must ship disabled"
bash -c "source '$root/usr/share/bash-completion/completions/modcfgctl' && complete -p modcfgctl" >/dev/null ||
    fail "the bash completion does not load"

echo "== desktop entries and AppStream"
desktop-file-validate "$root"/usr/share/applications/*.desktop
appstreamcli validate --no-net --pedantic "$root"/usr/share/metainfo/*.metainfo.xml
metainfo=$(cat "$root"/usr/share/metainfo/*.metainfo.xml)
for program in "${window_programs[@]}"; do
    entry=$(grep -lx "Exec=$program %f" "$root"/usr/share/applications/*.desktop) || fail "no desktop entry runs $program %f"
    grep -qx "StartupWMClass=$program" "$entry" || fail "$program: the entry's StartupWMClass is not the window's instance name"
    id=$(basename "$entry" .desktop)
    icon=$(sed -n 's/^Icon=//p' "$entry")
    for f in scalable/apps/$icon.svg 48x48/apps/$icon.png 256x256/apps/$icon.png; do
        [ -f "$root/usr/share/icons/hicolor/$f" ] || fail "$program: icon $f missing"
    done
    grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" <<<"$metainfo" ||
        fail "$program: $id.desktop is not a launchable of the AppStream data"
    # The program names its entry to Qt (setDesktopFileName) in UTF-16.
    perl -0777 -ne 'BEGIN { $id = join("\0", split(//, shift)) . "\0\0\0" } exit(index($_, $id) < 0)' \
        "$id" "$root/usr/bin/$program" || fail "$program does not name its desktop entry $id"
done

echo "== programs started from the package"
module=$(find "$root/usr/lib" -name libmodcfg_netport.so)
[ -n "$module" ] || fail "the network port module is missing from the package"
ldd "$root"/usr/bin/* "$module" | grep -q "not found" && fail "a library is missing"
for program in "${!cli_programs[@]}"; do
    out=$("$root/usr/bin/$program" "${cli_programs[$program]}") || fail "$program ${cli_programs[$program]} failed"
    grep -q "$program" <<<"$out" || fail "$program ${cli_programs[$program]} does not name the program"
    echo "$program ${cli_programs[$program]}: ok"
done
for program in "${window_programs[@]}"; do
    log="$root/$program.log"
    QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="modcfg.startup.debug=true" "$root/usr/bin/$program" 2>"$log" &
    pid=$!
    for _ in $(seq 200); do
        grep -q "window shown" "$log" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    grep -q "window shown" "$log" || { cat "$log" >&2; kill "$pid" 2>/dev/null; fail "$program showed no window"; }
    kill -TERM "$pid"
    wait "$pid" || fail "$program did not end cleanly"
    echo "$program: window shown, ended cleanly"
done
# The network port module is loaded from beside the programs on the first
# address opened: nobody listens on port 1, so the connection is refused.
# Without the module the same command says what is missing.
network_attempt() {
    local out status=0 text
    out=$("$root/usr/bin/modcfgctl" identify -p rfc2217://127.0.0.1:1 2>&1) || status=$?
    [ "$status" -eq 4 ] || fail "modcfgctl on an address: exit $status, not 4: $out"
    for text in "$@"; do
        grep -qF "$text" <<<"$out" || fail "modcfgctl on an address does not say \"$text\": $out"
    done
}
network_attempt "Connection refused" "Check the host and port"
mv "$module" "$module.away"
network_attempt "network ports are not available: libmodcfg_netport.so is not installed" \
                "Install modcfg again: its network port module is missing"
mv "$module.away" "$module"
echo "network port module: found beside the programs; its absence is reported"
echo "== package checks passed"

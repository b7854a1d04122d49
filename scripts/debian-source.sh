# Sourced, never run: building a library from Debian's own source package
# into a cache, shared by windows-deps.sh (the Windows libraries),
# linux-deps.sh (the Linux build's PortAudio) and web-deps.sh (the web
# edition's libebur128). The sourcing script defines
# CACHE (the cache's folder), log, and toolchain_identity (what names its
# compiler), and for each library NAME a function build_NAME DIR (and, if it
# patches the source, patch_NAME); it calls make_work_folder first.
#
# A library is cached in CACHE/<name>-<version>-<key>/, where <key> is a
# hash of everything that shapes the result (the build options, the
# functions that build it, the compiler), so a changed recipe builds into a
# new folder and an old one is never reused by mistake. A folder counts only
# once its ".complete" stamp exists; anything else is rebuilt from scratch.
# The cache only saves time: without it the result is the same.

# cache_dir NAME VERSION OPTIONS...: the folder for this exact recipe (the
# options, the functions that build NAME, the compiler and toolchain file).
cache_dir() {
    local name=$1 version=$2
    shift 2
    local key
    key=$( { printf '%s\n' "$name" "$version" "$@"; declare -f "build_$name" "patch_$name" finish || true;
             toolchain_identity; } | sha256sum | cut -c1-16)
    echo "$CACHE/$name-$version-$key"
}

# make_work_folder: WORK, a scratch folder removed at exit, and CACHE.
make_work_folder() {
    WORK=$(mktemp -d)
    trap 'rm -rf "$WORK"' EXIT
    mkdir -p "$CACHE"
}

# A private apt configuration with a deb-src entry for the mirror the
# machine already uses, so that `apt-get update` here never touches the
# system's own package lists.
APT_DIR=
apt_private() {
    apt-get -o Dir::Etc::SourceList="$APT_DIR/sources.list" \
        -o Dir::Etc::SourceParts="$APT_DIR/sources.list.d" \
        -o Dir::State::Lists="$APT_DIR/lists" \
        -o Dir::Cache="$APT_DIR/cache" \
        -o Debug::NoLocking=1 -o APT::Sandbox::User=root "$@"
}

# The deb-src entries: the system's Debian "deb" entries with their type
# changed (deb822 files first, then one-line lists); bookworm on the
# official mirror if the machine names none.
write_source_entries() {
    local out=$APT_DIR/sources.list.d
    mkdir -p "$out" "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
    : >"$APT_DIR/sources.list"
    local file found=no
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        grep -Eq '^URIs:.*debian' "$file" || continue
        sed -E 's/^Types:.*/Types: deb-src/' "$file" >"$out/$(basename "$file")"
        found=yes
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        grep -E '^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?[a-z]+://[^ ]*debian' "$file" |
            sed -E 's/^deb/deb-src/' >>"$APT_DIR/sources.list" || true
    done
    [ -s "$APT_DIR/sources.list" ] && found=yes
    if [ $found = no ]; then
        echo "deb-src http://deb.debian.org/debian bookworm main" >"$APT_DIR/sources.list"
    fi
}

# prepare_sources: reads Debian's source index into the private lists.
prepare_sources() {
    APT_DIR=$WORK/apt
    write_source_entries
    log "reading Debian's source index"
    apt_private update -qq >/dev/null
}

# fetch_source PACKAGE VERSION: unpacks Debian's source of PACKAGE, its
# patches applied as for Debian's own binaries, and prints the folder. The
# upstream version must be VERSION: the cache key and the options are
# written for it.
fetch_source() {
    local package=$1 version=$2
    mkdir -p "$WORK/src-$package"
    (cd "$WORK/src-$package" && apt_private source -qq "$package" >/dev/null 2>&1) || {
        log "apt-get source $package failed"
        return 1
    }
    local src
    src=$(ls -d "$WORK/src-$package/"*/ | head -n 1)
    case "$(basename "$src")" in
        *-"$version"|*-"$version"[+~.]*) ;;
        *) log "expected $package $version, Debian has $(basename "$src")"; return 1 ;;
    esac
    echo "${src%/}"
}

# finish DIR: marks a freshly built prefix complete and moves it in place.
finish() {
    local building=$1 dir=$2
    touch "$building/.complete"
    rm -rf "$dir"
    mv "$building" "$dir"
}

# build_cached NAME DIR: builds NAME into DIR (build_NAME) unless DIR is
# complete already; under a lock, so that two runs at once are safe.
build_cached() {
    local name=$1 dir=$2 lock started
    mkdir -p "$(dirname "$dir")"
    exec {lock}>"$dir.lock"
    flock "$lock"
    if [ -f "$dir/.complete" ]; then
        log "$name: cached in $dir"
    else
        [ -n "$APT_DIR" ] || prepare_sources
        log "$name: building into $dir"
        started=$SECONDS
        rm -rf "$dir" "$dir.building"
        "build_$name" "$dir"
        log "$name: built in $((SECONDS - started)) s"
    fi
    exec {lock}>&-
}

# Shared by the packaging checks: a scratch folder removed on exit, and the
# way a check reports a fault.
set -eu
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Ends the script: every fault found has been reported by then.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures fault(s)" >&2
        exit 1
    fi
    echo "ok"
}

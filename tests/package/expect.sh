# Compares one result for the package's shell tests, prints "ok" or "FAIL"
# with both values, and counts failures in $failed. Sourced, not run.
failed=0
expect() { # name, expected, actual
    if [ "$2" = "$3" ]; then
        echo "ok   $1"
    else
        echo "FAIL $1: expected '$2', got '$3'"
        failed=$((failed + 1))
    fi
}

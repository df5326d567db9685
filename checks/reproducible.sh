#!/usr/bin/env bash
# The release made twice and compared (release/reproducible.sh).
# Usage: checks/reproducible.sh
# shellcheck source=checks/lib.sh
. "$(dirname "$0")/lib.sh"

release/reproducible.sh

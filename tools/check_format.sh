#!/bin/sh
# Fails when any C++ source of the project differs from its clang-format form.
format=${1:-clang-format}
git ls-files -co --exclude-standard -- '*.cpp' '*.h' | xargs "$format" --dry-run --Werror

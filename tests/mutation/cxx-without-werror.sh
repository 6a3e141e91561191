#!/bin/sh
# The compiler command the mutation runner's builds run, less every -Werror.
for a do shift; [ "$a" = -Werror ] || set -- "$@" "$a"; done
exec "$@"

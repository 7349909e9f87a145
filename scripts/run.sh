#!/usr/bin/env bash
# Installs what is missing, builds and starts the server; extra arguments go to the server.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" release
server="$top/build/bin/KORVELTDistributionServer"
if [ ! -x "$server" ]; then
  echo "The build has no KORVELTDistributionServer yet; the libraries were built."
  exit 0
fi
exec "$server" "$@"

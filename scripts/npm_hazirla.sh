# shellcheck shell=bash
# Sourced: npmHazirla DIR installs the npm packages pinned in DIR's lock file, only when they
# are missing or older than the lock.
npmHazirla() {
  if [ ! -d "$1/node_modules" ] || [ "$1/package-lock.json" -nt "$1/node_modules" ]; then
    (cd "$1" && npm ci --no-audit --no-fund --loglevel=error) && touch "$1/node_modules"
  fi
}

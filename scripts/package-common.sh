# What scripts/package-windows and scripts/package-linux share: the version of this tree, the
# packsmith that reads a launcher's bindings, the checks of a game's name and of an option's
# value. Sourced, not run.

# The version of the programs this tree builds.
tree_version() {
  sed -n 's/^project(orvalis VERSION \([0-9.]*\) .*/\1/p' "$here/CMakeLists.txt"
}

# A packsmith that runs here: PACKSMITH, the one on PATH, or one a build of this tree made.
find_packsmith() {
  local candidate
  for candidate in "${PACKSMITH:-}" "$(command -v packsmith || true)" \
    "$here/build-release/tools/packsmith/packsmith" "$here/build/tools/packsmith/packsmith"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
      echo "$candidate"
      return 0
    fi
  done
  fail "no packsmith found: build this tree first (see the README) or name it in PACKSMITH"
}

# Refuses a launcher that is missing or bound to no server; prints what packsmith shows of it.
bound_launcher_facts() {
  local launcher=$1 facts
  [ -f "$launcher" ] || fail "$launcher: no such file"
  facts=$("$(find_packsmith)" show "$launcher") || fail "$launcher: not a launcher packsmith can read"
  if grep -q '^settings: none' <<<"$facts"; then
    fail "$launcher is bound to no server: bind it first (packsmith settings $launcher --update URL/)"
  fi
  echo "$facts"
}

# A game's name becomes a folder's and a shortcut's name: it must be one on every system.
check_game_name() {
  local name=$1
  [ -n "$name" ] || fail "the game's name is empty (--name)"
  if [[ $name =~ [\\/:*?\"\<\>|] ]] || [[ $name =~ [[:cntrl:]] ]] || [[ $name =~ ^[.\ ] ]] ||
    [[ $name =~ [.\ ]$ ]]; then
    fail "the game's name \"$name\" cannot be a folder's name: leave out \\ / : * ? \" < > |, control characters, and dots or spaces at its ends"
  fi
}

# An option's value, which must be there and not be the next option.
need_value() {
  if [ $# -lt 2 ] || [[ $2 == --* ]]; then
    echo "$program: $1 needs a value (see --help)" >&2
    exit 2
  fi
}

fail() {
  echo "$program: $*" >&2
  exit 1
}

#!/usr/bin/env bash
# Shows orvane_sqlite_ext at work in the real sqlite3 shell: a small sample tree
# of server paths listed in DIRTRAVERSE order, the server paths split into
# namespace id and path, and a subtree rebased under a new prefix.
set -euo pipefail
build=${1:?usage: scripts/demo_sqlite.sh <builddir>}
lib=$(realpath "$build/orvane_sqlite_ext.so")

echo "== orvane_sqlite_ext in the sqlite3 shell ($(sqlite3 --version | cut -d' ' -f1)), loaded with .load $lib"
sqlite3 <<SQL
.load '$lib'
CREATE TABLE files(server_path TEXT);
INSERT INTO files VALUES
  ('7:/src/main.c'), ('7:/docs'), ('7:/src/lib/list.c'), ('7:/README'),
  ('7:/docs/guide.txt'), ('7:/src'), ('7:/src/lib'), ('7:/src/Makefile'),
  ('7:/docs/img/logo.png'), ('7:/src-old'), ('7:/src/lib/tree.c'), ('7:/docs/api.txt');

.print
.print -- Listed in DIRTRAVERSE order: each directory's own entries first, then its subdirectories
.print -- (plain BINARY order on the right, for comparison)
.mode column
.headers on
WITH d AS (SELECT server_path_rel(server_path) AS p, row_number() OVER (ORDER BY server_path_rel(server_path) COLLATE DIRTRAVERSE) AS n FROM files),
     b AS (SELECT server_path_rel(server_path) AS p, row_number() OVER (ORDER BY server_path_rel(server_path)) AS n FROM files)
SELECT d.p AS "DIRTRAVERSE", b.p AS "BINARY" FROM d JOIN b USING (n) ORDER BY n;

.print
.print -- Server paths split with server_path_ns and server_path_rel
SELECT server_path, server_path_ns(server_path) AS ns, server_path_rel(server_path) AS path
  FROM files WHERE server_path_rel(server_path) LIKE '/docs%' ORDER BY path COLLATE DIRTRAVERSE;

.print
.print -- The subtree 7:/src moved to 9:/archive/src-2026: rebase_server_path for what lies below
.print -- 7:/src; 7:/src itself is renamed whole, since rebasing a path onto itself gives the
.print -- new prefix with a trailing / (9:/archive/src-2026/), as docs/tree-queries.md explains
SELECT server_path AS "before",
       CASE WHEN server_path = '7:/src' THEN '9:/archive/src-2026'
            ELSE rebase_server_path(server_path, '7:/src', '9:/archive/src-2026') END AS "after"
  FROM files WHERE server_path_rel(server_path) = '/src' OR server_path_rel(server_path) LIKE '/src/%'
  ORDER BY server_path_rel(server_path) COLLATE DIRTRAVERSE;

.print
.print -- Edge cases: not a server path, a non-text argument, an old prefix longer than the path
.mode quote
SELECT server_path_ns('no-colon') AS ns, server_path_rel(42) AS rel, rebase_server_path('/a', '/abc', '/x') AS rebased;
SQL
echo "== a wrong argument count is refused by SQLite:"
sqlite3 -cmd ".load '$lib'" ":memory:" "SELECT server_path_ns('1:/a', 2);" 2>&1 || true

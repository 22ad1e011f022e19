# build/keys.db as the first block of docs/clients.md makes it, made afresh.
rm -f build/keys.db
sqlite3 -cmd ".load ./build/orvane_sqlite_ext" build/keys.db <<'SQL'
CREATE TABLE paths(k TEXT PRIMARY KEY COLLATE DIRTRAVERSE);
INSERT INTO paths VALUES ('/a/x/1'), ('/b/z'), ('/a/y'), ('/c'), ('/a'), ('/a/x'), ('/b');
SQL
# example

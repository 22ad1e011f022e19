-- Set-up of the tree-query examples: the table files of docs/tree-queries.md's
-- first example, keyed by a DIRTRAVERSE primary key.
CREATE TABLE files(k TEXT PRIMARY KEY COLLATE DIRTRAVERSE);
INSERT INTO files VALUES ('/docs'), ('/docs/a.txt'), ('/docs/b-1.txt'), ('/docs/img'),
  ('/docs/img/old'), ('/docs/img/old/z.png'), ('/docs/img/x.png'), ('/docs/img/y.png'),
  ('/docs-2'), ('/docs-2/c.txt'), ('/docs.old'), ('/readme'), ('/src'), ('/src/main.c');
-- example

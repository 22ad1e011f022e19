-- Set-up of the SQL examples that query a table of path keys: paths(k), holding
-- the seven keys of the README's DIRTRAVERSE example in no particular order.
CREATE TABLE paths(k TEXT);
INSERT INTO paths VALUES ('/a/x/1'), ('/b/z'), ('/a/y'), ('/c'), ('/a'), ('/a/x'), ('/b');
-- example

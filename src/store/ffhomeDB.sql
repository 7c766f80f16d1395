-- The history store's template, copied into Library/Caches on first use.
-- The loaders read rows with "SELECT *" and take the columns by position, so the order of the
-- columns below is part of the store's format: never reorder them.

CREATE TABLE tabs (
    url TEXT,
    title TEXT,
    favicon TEXT,
    client TEXT,
    modified REAL,
    sortindex INTEGER
);

CREATE TABLE history (
    id TEXT PRIMARY KEY,
    url TEXT,
    title TEXT,
    favicon TEXT,
    modified REAL,
    sortindex INTEGER
);

CREATE INDEX history_url ON history (url);

CREATE TABLE bookmarks (
    id TEXT PRIMARY KEY,
    url TEXT,
    title TEXT,
    favicon TEXT,
    type TEXT,
    parentid TEXT,
    predecessorid TEXT,
    description TEXT,
    modified REAL,
    sortindex INTEGER
);

CREATE TABLE timestamps (
    timestamp REAL,
    type TEXT PRIMARY KEY
);

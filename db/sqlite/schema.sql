-- Velmora database schema, SQLite.
--
-- Creates what is missing and leaves what exists: run on an empty database
-- it makes the whole schema, before procedures.sql, seed.sql and
-- (on request) demo.sql; run on a database of an earlier release
-- (velmora-db upgrade) it adds the tables and indexes that release lacks,
-- sets the tables' storage as below and, in the last section, drops what
-- this release no longer has. It never touches a row. A table whose
-- definition differs from the one below (its columns, key or storage) is
-- rebuilt with it by velmora-db upgrade before this runs.
--
-- Conventions (the same in db/postgresql/schema.sql):
-- * Column order is part of the design: the service reads every table with
--   SELECT * and binds the result columns by position, and the import tool
--   copies stats and stat_details with INSERT ... SELECT *. Never reorder
--   columns; add new ones at the end of a table.
-- * Keys of the objects the administration creates are
--   INTEGER PRIMARY KEY AUTOINCREMENT, so a number is never handed out twice,
--   not even after the row with the highest key was deleted.
-- * Names that the administration keeps unique are COLLATE UNICODE_NOCASE,
--   so "ACME" and "acme", "Ärger" and "ärger" are the same name both for its
--   uniqueness checks (plain equality) and for the unique index that backs
--   them. It folds every letter as the server database's citext does;
--   every connection of ours registers it (shared/db/sqlite_fold_case.h),
--   and a program that does not, the sqlite3 shell, cannot compare or write
--   those columns.
-- * Booleans are SMALLINT holding -1 (true) or 0 (false). Columns that hold an
--   unsigned byte are SMALLINT limited to 0..255.
-- * Dates are DATETIME columns holding the text 'YYYY-MM-DD HH:MM:SS' in local
--   time (zero-padded, so text order is time order). A time of day is stored
--   on the zero date '1899-12-30 HH:MM:SS'; a day at 00:00:00.
-- * Audit columns: writer_id is the login that wrote the row last, write_dt
--   the creation time (defaults to now for writers that leave it out),
--   change_dt the time of the last update, NULL until then.
-- * Foreign keys are left out between the data tables on purpose: the
--   administration deletes an advertiser, order, campaign, banner, page, zone
--   or page position without touching the rows that name it, and the import
--   tool copies rows as they come. The readers cope with dangling ids.
-- * Stored queries: the service runs get_campaigns, get_banner_weights,
--   get_zone_campaigns and the add_stat_ writers by name from named_queries
--   (filled by procedures.sql); parameters are positional, ?1, ?2 ...

CREATE TABLE IF NOT EXISTS named_queries (
  query_name  TEXT PRIMARY KEY COLLATE NOCASE,
  query_sql   TEXT NOT NULL
);

-- Advertising objects ------------------------------------------------------

CREATE TABLE IF NOT EXISTS advertisers (
  ad_id       INTEGER PRIMARY KEY AUTOINCREMENT,
  ad_name     VARCHAR(255) NOT NULL COLLATE UNICODE_NOCASE UNIQUE,
  ad_desc     VARCHAR(255),
  writer_id   INTEGER NOT NULL DEFAULT 0,
  write_dt    DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
  change_dt   DATETIME
);

CREATE TABLE IF NOT EXISTS orders (
  order_id      INTEGER PRIMARY KEY AUTOINCREMENT,
  ad_id         INTEGER NOT NULL,
  order_name    VARCHAR(255) NOT NULL COLLATE UNICODE_NOCASE UNIQUE,
  order_desc    VARCHAR(255),
  order_paid    SMALLINT NOT NULL,              -- -1 paid, 0 not paid
  order_active  SMALLINT NOT NULL,              -- -1 active, 0 not active
  writer_id     INTEGER NOT NULL DEFAULT 0,
  write_dt      DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
  change_dt     DATETIME
);
CREATE INDEX IF NOT EXISTS orders_ad_id_idx ON orders (ad_id);

CREATE TABLE IF NOT EXISTS campaign_types (
  camp_type_id    SMALLINT PRIMARY KEY CHECK (camp_type_id BETWEEN 0 AND 255),
  camp_type_name  VARCHAR(255) NOT NULL
);

CREATE TABLE IF NOT EXISTS campaigns (
  camp_id                   INTEGER PRIMARY KEY AUTOINCREMENT,
  zone_id                   INTEGER NOT NULL,   -- the zone the campaign is booked on
  order_id                  INTEGER NOT NULL,
  camp_type_id              SMALLINT NOT NULL CHECK (camp_type_id BETWEEN 0 AND 255),
  camp_sub_zones_active     SMALLINT NOT NULL,  -- -1: also the sub-zones below
  camp_from_dt              DATETIME,           -- first day
  camp_to_dt                DATETIME,           -- last day
  camp_from_tm              DATETIME,           -- daily window start (time of day)
  camp_to_tm                DATETIME,           -- daily window end (time of day)
  camp_weekday              INTEGER,            -- bit 2^d for day d, 1 Sunday .. 7 Saturday
  camp_client_max_count     SMALLINT,           -- per-browser cap
  camp_client_period_count  SMALLINT,           -- per-browser cap within a period
  camp_client_period_time   SMALLINT,           -- that period, in minutes
  camp_impr_count           INTEGER NOT NULL,   -- quantity bought (percentage for type 40)
  camp_priority             INTEGER,            -- higher is tried first in a zone
  camp_desc                 TEXT,
  writer_id                 INTEGER NOT NULL DEFAULT 0,
  write_dt                  DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
  change_dt                 DATETIME
);
-- Also covers the campaign list's walk, which needs only these columns.
CREATE INDEX IF NOT EXISTS campaigns_zone_id_idx ON campaigns (zone_id, order_id, camp_type_id);
CREATE INDEX IF NOT EXISTS campaigns_order_id_idx ON campaigns (order_id);

-- Zones that serve each campaign, derived from campaigns, zones and
-- pages_tree. The service's own upkeep statements may offer a pair that is
-- already there; the table keeps one row and drops the repeat.
CREATE TABLE IF NOT EXISTS campaign_zones (
  camp_id           INTEGER NOT NULL,
  zone_id           INTEGER NOT NULL,
  camp_zone_locked  SMALLINT NOT NULL DEFAULT -1,
  PRIMARY KEY (camp_id, zone_id) ON CONFLICT IGNORE
);
CREATE INDEX IF NOT EXISTS campaign_zones_zone_id_idx ON campaign_zones (zone_id);

CREATE TABLE IF NOT EXISTS banner_types (
  banner_type_id      INTEGER PRIMARY KEY AUTOINCREMENT,
  banner_type_name    VARCHAR(255) NOT NULL COLLATE UNICODE_NOCASE UNIQUE,
  banner_type_width   SMALLINT NOT NULL,
  banner_type_height  SMALLINT NOT NULL,
  writer_id           INTEGER NOT NULL DEFAULT 0,
  write_dt            DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
  change_dt           DATETIME
);

CREATE TABLE IF NOT EXISTS banner_flags (
  banner_flag_id    INTEGER PRIMARY KEY,        -- bit 1 image loads, bit 2 clicks counted
  banner_flag_name  VARCHAR(255) NOT NULL
);

-- banner_html may be NULL: the import tool inserts the row first and writes
-- the long texts into it afterwards.
CREATE TABLE IF NOT EXISTS banners (
  banner_id         INTEGER PRIMARY KEY AUTOINCREMENT,
  banner_type_id    INTEGER NOT NULL,
  banner_flag_id    INTEGER NOT NULL,
  banner_name       VARCHAR(255) NOT NULL COLLATE UNICODE_NOCASE UNIQUE,
  banner_image_url  VARCHAR(255),
  banner_redir_url  VARCHAR(255),
  banner_html       TEXT,
  writer_id         INTEGER NOT NULL DEFAULT 0,
  write_dt          DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
  change_dt         DATETIME
);

CREATE TABLE IF NOT EXISTS banner_weights (
  object_id              INTEGER NOT NULL,    -- order or campaign
  object_type_id         INTEGER NOT NULL,    -- 3 order, 2 campaign
  banner_id              INTEGER NOT NULL,
  banner_weight          INTEGER NOT NULL,
  banner_weight_from_dt  DATETIME,
  banner_weight_to_dt    DATETIME,
  banner_weight_from_tm  DATETIME,
  banner_weight_to_tm    DATETIME,
  writer_id              INTEGER NOT NULL DEFAULT 0,
  write_dt               DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
  change_dt              DATETIME,
  PRIMARY KEY (object_id, object_type_id, banner_id)
);
-- Also gives a banner's weights in the weight list's order, object by object.
CREATE INDEX IF NOT EXISTS banner_weights_banner_id_idx ON banner_weights (banner_id, object_id, object_type_id);

-- Site structure ---------------------------------------------------------

-- Fixed list, delivered with the database; nothing in the system writes it.
-- page_category_order and page_category_desc are read and kept, never used.
CREATE TABLE IF NOT EXISTS page_categories (
  page_category_id     INTEGER PRIMARY KEY,
  page_category_order  INTEGER NOT NULL DEFAULT 0,
  page_category_name   VARCHAR(255) NOT NULL,
  page_category_desc   VARCHAR(255),
  writer_id            INTEGER NOT NULL DEFAULT 0,
  write_dt             DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
  change_dt            DATETIME
);

CREATE TABLE IF NOT EXISTS pages (
  page_id           INTEGER PRIMARY KEY AUTOINCREMENT,
  page_master_id    INTEGER,                    -- NULL for a top-level page
  page_category_id  INTEGER NOT NULL,
  page_code_name    VARCHAR(255) NOT NULL COLLATE UNICODE_NOCASE UNIQUE,
  page_name         VARCHAR(255) NOT NULL COLLATE UNICODE_NOCASE UNIQUE,
  writer_id         INTEGER NOT NULL DEFAULT 0,
  write_dt          DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
  change_dt         DATETIME
);
CREATE INDEX IF NOT EXISTS pages_page_master_id_idx ON pages (page_master_id);

-- Closure of the page tree: (A, P) for every page P and each of its masters
-- A, (P, P) for every page, and (0, 0). A repeated pair is dropped, as in
-- campaign_zones.
CREATE TABLE IF NOT EXISTS pages_tree (
  page_master_id  INTEGER NOT NULL,
  page_id         INTEGER NOT NULL,
  PRIMARY KEY (page_master_id, page_id) ON CONFLICT IGNORE
);
CREATE INDEX IF NOT EXISTS pages_tree_page_id_idx ON pages_tree (page_id);

CREATE TABLE IF NOT EXISTS page_positions (
  page_position_id      INTEGER PRIMARY KEY AUTOINCREMENT,
  page_position_name    VARCHAR(255) NOT NULL COLLATE UNICODE_NOCASE UNIQUE,
  page_position_width   SMALLINT NOT NULL,
  page_position_height  SMALLINT NOT NULL,
  writer_id             INTEGER NOT NULL DEFAULT 0,
  write_dt              DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
  change_dt             DATETIME
);

-- Expected page views per weekday. Page 0 holds the site-wide default and
-- needs no pages row.
CREATE TABLE IF NOT EXISTS page_capacities (
  page_id            INTEGER PRIMARY KEY,
  page_capacity_sun  INTEGER NOT NULL,
  page_capacity_mon  INTEGER NOT NULL,
  page_capacity_tue  INTEGER NOT NULL,
  page_capacity_wed  INTEGER NOT NULL,
  page_capacity_thu  INTEGER NOT NULL,
  page_capacity_fri  INTEGER NOT NULL,
  page_capacity_sat  INTEGER NOT NULL,
  writer_id          INTEGER NOT NULL DEFAULT 0,
  write_dt           DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
  change_dt          DATETIME
);

-- Expected page views per hour of the day; a page's rows count only when it
-- has all 24.
CREATE TABLE IF NOT EXISTS page_capacities_day (
  page_id             INTEGER NOT NULL,
  page_capacity_hour  SMALLINT NOT NULL CHECK (page_capacity_hour BETWEEN 0 AND 255),
  page_capacity       INTEGER NOT NULL,
  writer_id           INTEGER NOT NULL DEFAULT 0,
  write_dt            DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
  change_dt           DATETIME,
  PRIMARY KEY (page_id, page_capacity_hour)
);

CREATE TABLE IF NOT EXISTS zones (
  zone_id                   INTEGER PRIMARY KEY AUTOINCREMENT,
  page_id                   INTEGER NOT NULL,
  page_position_id          INTEGER NOT NULL,
  zone_code_name            VARCHAR(255) NOT NULL COLLATE UNICODE_NOCASE UNIQUE,
  zone_name                 VARCHAR(255) NOT NULL COLLATE UNICODE_NOCASE UNIQUE,
  zone_master_zones_active  SMALLINT NOT NULL,  -- -1: serves the sub-zone campaigns of its masters
  writer_id                 INTEGER NOT NULL DEFAULT 0,
  write_dt                  DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
  change_dt                 DATETIME
);
CREATE INDEX IF NOT EXISTS zones_page_idx ON zones (page_id, page_position_id);

-- Statistics ---------------------------------------------------------------

-- One row per object, object type, period kind (1 daily, 2 hourly) and period
-- start; counts start at 0 because writers name only the count they add.
-- stats and stat_details (the same per combination of zone, campaign, order
-- and banner) are each the b-tree of its key (WITHOUT ROWID), the counts
-- beside the key: a flush of the service adds to a row where it stands, and
-- the reports' sums of a year of rows of many objects read along the key
-- and nothing else. Deleting the statistics of a campaign, order or banner,
-- a rare act of an operator, reads the whole of stat_details: an index for
-- it made every flush write each detail row four times.
CREATE TABLE IF NOT EXISTS stats (
  object_id         INTEGER NOT NULL,
  object_type_id    SMALLINT NOT NULL CHECK (object_type_id BETWEEN 0 AND 255),
  stat_type_id      SMALLINT NOT NULL CHECK (stat_type_id BETWEEN 0 AND 255),
  stat_dt           DATETIME NOT NULL,
  stat_page_count   INTEGER NOT NULL DEFAULT 0,
  stat_image_count  INTEGER NOT NULL DEFAULT 0,
  stat_click_count  INTEGER NOT NULL DEFAULT 0,
  write_dt          DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
  PRIMARY KEY (object_id, object_type_id, stat_type_id, stat_dt)
) WITHOUT ROWID;
-- The report pickers and totals look rows up by object type and period.
CREATE INDEX IF NOT EXISTS stats_type_period_idx ON stats (object_type_id, stat_type_id, stat_dt);

CREATE TABLE IF NOT EXISTS stat_details (
  zone_id                  INTEGER NOT NULL,
  camp_id                  INTEGER NOT NULL,
  order_id                 INTEGER NOT NULL,
  banner_id                INTEGER NOT NULL,
  stat_type_id             SMALLINT NOT NULL CHECK (stat_type_id BETWEEN 0 AND 255),
  stat_detail_dt           DATETIME NOT NULL,
  stat_detail_page_count   INTEGER NOT NULL DEFAULT 0,
  stat_detail_image_count  INTEGER NOT NULL DEFAULT 0,
  stat_detail_click_count  INTEGER NOT NULL DEFAULT 0,
  write_dt                 DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
  PRIMARY KEY (zone_id, camp_id, order_id, banner_id, stat_type_id, stat_detail_dt)
) WITHOUT ROWID;

-- The service's statistics flushes whose counts may also wait in a dump
-- file: a flush adds its row in the transaction that writes its counts and
-- deletes it once the file is gone. A dump file left behind names its
-- flush, and the row tells whether its counts are in stats already, so they
-- are never written twice.
CREATE TABLE IF NOT EXISTS stat_flushes (
  flush_id  VARCHAR(32) PRIMARY KEY,
  write_dt  DATETIME NOT NULL DEFAULT (datetime('now', 'localtime'))
);

CREATE TABLE IF NOT EXISTS object_types (
  object_type_id    SMALLINT PRIMARY KEY CHECK (object_type_id BETWEEN 0 AND 255),
  object_type_name  VARCHAR(255) NOT NULL,
  write_dt          DATETIME NOT NULL DEFAULT (datetime('now', 'localtime'))
);

-- Logins, sessions and permissions -----------------------------------------

-- login_password holds an Argon2id hash in its "$argon2id$..." string form,
-- never the password itself.
CREATE TABLE IF NOT EXISTS logins (
  login_id        INTEGER PRIMARY KEY AUTOINCREMENT,
  login_name      VARCHAR(255) NOT NULL COLLATE UNICODE_NOCASE UNIQUE,
  login_password  VARCHAR(255),
  writer_id       INTEGER NOT NULL DEFAULT 0,
  write_dt        DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
  change_dt       DATETIME
);

-- session_id is the SHA-256 (hex) of the browser's cookie, never the cookie
-- itself. The key on it makes an insert of an identifier already in use fail,
-- so the logon draws a new one.
CREATE TABLE IF NOT EXISTS login_sessions (
  login_id                INTEGER NOT NULL,
  session_id              VARCHAR(64) NOT NULL PRIMARY KEY,
  session_last_access_dt  DATETIME
);
CREATE INDEX IF NOT EXISTS login_sessions_login_id_idx ON login_sessions (login_id);

-- The browsers a login logged on from (the LogonDevice cookie): device_key is
-- the SHA-256 (hex) of the device's id, never the id itself;
-- device_proven_dt the last logon that proved it, NULL until one did. The
-- rows of a login end with it and when its password is set anew.
CREATE TABLE IF NOT EXISTS login_devices (
  device_key        VARCHAR(64) NOT NULL PRIMARY KEY,
  login_id          INTEGER NOT NULL,
  device_made_dt    DATETIME NOT NULL,
  device_proven_dt  DATETIME
);
CREATE INDEX IF NOT EXISTS login_devices_login_id_idx ON login_devices (login_id);

CREATE TABLE IF NOT EXISTS permission_types (
  perm_type_id    INTEGER PRIMARY KEY,
  perm_type_name  VARCHAR(255) NOT NULL
);

CREATE TABLE IF NOT EXISTS permission_values (
  perm_type_id     INTEGER NOT NULL REFERENCES permission_types (perm_type_id),
  perm_value       INTEGER NOT NULL,
  perm_value_name  VARCHAR(255) NOT NULL,
  PRIMARY KEY (perm_type_id, perm_value)
);

-- At most one row per login, permission type, object and object type.
CREATE TABLE IF NOT EXISTS login_permissions (
  login_perm_id   INTEGER PRIMARY KEY AUTOINCREMENT,
  login_id        INTEGER NOT NULL,
  perm_type_id    INTEGER NOT NULL,
  object_id       INTEGER NOT NULL,           -- -1: all objects of the type
  object_type_id  INTEGER NOT NULL,
  perm_binary     INTEGER,                    -- rights bits; NULL counts as 0
  writer_id       INTEGER NOT NULL DEFAULT 0,
  write_dt        DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
  change_dt       DATETIME,
  UNIQUE (login_id, perm_type_id, object_id, object_type_id)
);

-- Texts --------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS return_codes (
  return_code_id  INTEGER NOT NULL,
  lang_id         INTEGER NOT NULL,
  return_code     VARCHAR(255) NOT NULL,
  PRIMARY KEY (return_code_id, lang_id)
);

CREATE TABLE IF NOT EXISTS language_texts (
  lang_text_id  INTEGER NOT NULL,
  lang_id       INTEGER NOT NULL,
  lang_text     VARCHAR(255) NOT NULL,
  PRIMARY KEY (lang_text_id, lang_id)
);

-- What earlier releases made and this one no longer has ----------------------

-- The indexes of stat_details on its id columns, and stats_totals_idx, whose
-- columns the table stats itself holds along its key now.
DROP INDEX IF EXISTS stat_details_camp_id_idx;
DROP INDEX IF EXISTS stat_details_order_id_idx;
DROP INDEX IF EXISTS stat_details_banner_id_idx;
DROP INDEX IF EXISTS stats_totals_idx;

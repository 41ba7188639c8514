-- The database file of the previous schema, "1.0", as the import tool
-- (Drumlet) reads it: the tables it copies into a database of the current
-- schema, each with the columns the copy reads.
--
-- Build a file of this schema, and fill it with the small sample beside it,
-- with:
--   sqlite3 old.db < db/sqlite_1_0/schema.sql
--   sqlite3 old.db < db/sqlite_1_0/sample.sql
--
-- Conventions are those of the current schema (db/sqlite/schema.sql):
-- booleans are SMALLINT -1 / 0, dates are DATETIME texts
-- 'YYYY-MM-DD HH:MM:SS' in local time, a time of day lies on the zero date
-- '1899-12-30'. stats and stat_details hold the same columns in the same
-- order as in the current schema, because they are copied with
-- INSERT ... SELECT *. Columns the copy may find NULL are the only ones
-- without NOT NULL.

CREATE TABLE advertisers (
  ad_id      INTEGER PRIMARY KEY,
  ad_name    VARCHAR(255) NOT NULL,
  ad_desc    VARCHAR(255),
  writer_id  INTEGER NOT NULL,
  write_dt   DATETIME NOT NULL,
  change_dt  DATETIME
);

CREATE TABLE banner_types (
  banner_type_id      INTEGER PRIMARY KEY,
  banner_type_name    VARCHAR(255) NOT NULL,
  banner_type_width   SMALLINT NOT NULL,
  banner_type_height  SMALLINT NOT NULL,
  writer_id           INTEGER NOT NULL,
  write_dt            DATETIME NOT NULL,
  change_dt           DATETIME
);

CREATE TABLE banners (
  banner_id         INTEGER PRIMARY KEY,
  banner_type_id    INTEGER NOT NULL,
  banner_flag_id    SMALLINT NOT NULL,
  banner_name       VARCHAR(255) NOT NULL,
  banner_image_url  VARCHAR(255),
  banner_redir_url  VARCHAR(255),
  banner_html       TEXT,
  writer_id         INTEGER NOT NULL,
  write_dt          DATETIME NOT NULL,
  change_dt         DATETIME
);

CREATE TABLE object_types (
  object_type_id    SMALLINT PRIMARY KEY,
  object_type_name  VARCHAR(255) NOT NULL,
  write_dt          DATETIME NOT NULL
);

CREATE TABLE orders (
  order_id      INTEGER PRIMARY KEY,
  ad_id         INTEGER NOT NULL,
  order_name    VARCHAR(255) NOT NULL,
  order_desc    VARCHAR(255),
  order_paid    SMALLINT NOT NULL,
  order_active  SMALLINT NOT NULL,
  writer_id     INTEGER NOT NULL,
  write_dt      DATETIME NOT NULL,
  change_dt     DATETIME
);

CREATE TABLE banner_weights (
  object_id              INTEGER NOT NULL,
  object_type_id         SMALLINT NOT NULL,
  banner_id              INTEGER NOT NULL,
  banner_weight          INTEGER NOT NULL,
  banner_weight_from_dt  DATETIME,
  banner_weight_to_dt    DATETIME,
  banner_weight_from_tm  DATETIME,
  banner_weight_to_tm    DATETIME,
  writer_id              INTEGER NOT NULL,
  write_dt               DATETIME NOT NULL,
  change_dt              DATETIME,
  PRIMARY KEY (object_id, object_type_id, banner_id)
);

CREATE TABLE pages (
  page_id           INTEGER PRIMARY KEY,
  page_master_id    INTEGER,
  page_category_id  INTEGER NOT NULL,
  page_code_name    VARCHAR(255) NOT NULL,
  page_name         VARCHAR(255) NOT NULL,
  writer_id         INTEGER NOT NULL,
  write_dt          DATETIME NOT NULL,
  change_dt         DATETIME
);

CREATE TABLE pages_tree (
  page_master_id  INTEGER NOT NULL,
  page_id         INTEGER NOT NULL,
  PRIMARY KEY (page_master_id, page_id)
);

CREATE TABLE page_capacities (
  page_id            INTEGER PRIMARY KEY,
  page_capacity_sun  INTEGER NOT NULL,
  page_capacity_mon  INTEGER NOT NULL,
  page_capacity_tue  INTEGER NOT NULL,
  page_capacity_wed  INTEGER NOT NULL,
  page_capacity_thu  INTEGER NOT NULL,
  page_capacity_fri  INTEGER NOT NULL,
  page_capacity_sat  INTEGER NOT NULL,
  writer_id          INTEGER NOT NULL,
  write_dt           DATETIME NOT NULL,
  change_dt          DATETIME
);

CREATE TABLE page_capacities_day (
  page_id             INTEGER NOT NULL,
  page_capacity_hour  SMALLINT NOT NULL,
  page_capacity       INTEGER NOT NULL,
  writer_id           INTEGER NOT NULL,
  write_dt            DATETIME NOT NULL,
  change_dt           DATETIME,
  PRIMARY KEY (page_id, page_capacity_hour)
);

CREATE TABLE page_positions (
  page_position_id      INTEGER PRIMARY KEY,
  page_position_name    VARCHAR(255) NOT NULL,
  page_position_width   SMALLINT NOT NULL,
  page_position_height  SMALLINT NOT NULL,
  writer_id             INTEGER NOT NULL,
  write_dt              DATETIME NOT NULL,
  change_dt             DATETIME
);

CREATE TABLE zones (
  zone_id                   INTEGER PRIMARY KEY,
  page_id                   INTEGER NOT NULL,
  page_position_id          INTEGER NOT NULL,
  zone_code_name            VARCHAR(255) NOT NULL,
  zone_name                 VARCHAR(255) NOT NULL,
  zone_master_zones_active  SMALLINT NOT NULL,
  writer_id                 INTEGER NOT NULL,
  write_dt                  DATETIME NOT NULL,
  change_dt                 DATETIME
);

CREATE TABLE campaigns (
  camp_id                   INTEGER PRIMARY KEY,
  zone_id                   INTEGER NOT NULL,
  order_id                  INTEGER NOT NULL,
  camp_type_id              SMALLINT NOT NULL,
  camp_sub_zones_active     SMALLINT NOT NULL,
  camp_from_dt              DATETIME,
  camp_to_dt                DATETIME,
  camp_from_tm              DATETIME,
  camp_to_tm                DATETIME,
  camp_weekday              SMALLINT,
  camp_client_max_count     SMALLINT,
  camp_client_period_count  SMALLINT,
  camp_client_period_time   SMALLINT,
  camp_impr_count           INTEGER NOT NULL,
  camp_priority             INTEGER,
  camp_desc                 TEXT,
  writer_id                 INTEGER NOT NULL,
  write_dt                  DATETIME NOT NULL,
  change_dt                 DATETIME
);

CREATE TABLE campaign_zones (
  camp_id           INTEGER NOT NULL,
  zone_id           INTEGER NOT NULL,
  camp_zone_locked  SMALLINT NOT NULL,
  PRIMARY KEY (camp_id, zone_id)
);

CREATE TABLE stats (
  object_id         INTEGER NOT NULL,
  object_type_id    SMALLINT NOT NULL,
  stat_type_id      SMALLINT NOT NULL,
  stat_dt           DATETIME NOT NULL,
  stat_page_count   INTEGER NOT NULL DEFAULT 0,
  stat_image_count  INTEGER NOT NULL DEFAULT 0,
  stat_click_count  INTEGER NOT NULL DEFAULT 0,
  write_dt          DATETIME NOT NULL,
  PRIMARY KEY (object_id, object_type_id, stat_type_id, stat_dt)
);

CREATE TABLE stat_details (
  zone_id                  INTEGER NOT NULL,
  camp_id                  INTEGER NOT NULL,
  order_id                 INTEGER NOT NULL,
  banner_id                INTEGER NOT NULL,
  stat_type_id             SMALLINT NOT NULL,
  stat_detail_dt           DATETIME NOT NULL,
  stat_detail_page_count   INTEGER NOT NULL DEFAULT 0,
  stat_detail_image_count  INTEGER NOT NULL DEFAULT 0,
  stat_detail_click_count  INTEGER NOT NULL DEFAULT 0,
  write_dt                 DATETIME NOT NULL,
  PRIMARY KEY (zone_id, camp_id, order_id, banner_id, stat_type_id, stat_detail_dt)
);

-- Velmora stored queries, SQLite. Run after schema.sql.
--
-- The service runs these by name: it reads query_sql from named_queries and
-- binds its arguments to ?1, ?2 ... in the order listed with each query. Each
-- query_sql is a single statement.
--
-- "Today" is date('now', 'localtime'), the local date of the machine.

-- get_campaigns (no arguments): every campaign the service may serve, ordered
-- by camp_id: the 19 columns of campaigns in their table order, then
-- viewed_today and viewed (REAL).
--
-- Which campaigns are left out:
--   * campaigns whose order is not active (order_active = 0), and campaigns
--     whose order no longer exists;
--   * campaigns whose last day (camp_to_dt) lies before today.
-- Everything else is returned, also campaigns that have not begun yet: the
-- service holds them and links them to their zones from their first day on.
--
-- The view counts add up the daily statistics rows (stat_type_id 1) of the
-- campaign (object_type_id 2). A delivery is a click for campaign type 30
-- (clicks), an image load for type 35 (image loads) and a page view for every
-- other type, the same events the service counts in memory.
--   viewed_today: deliveries recorded on today's row;
--   viewed:       deliveries recorded on every daily row, since the campaign
--                 began.
INSERT INTO named_queries (query_name, query_sql) VALUES ('get_campaigns',
'SELECT c.camp_id, c.zone_id, c.order_id, c.camp_type_id, c.camp_sub_zones_active,
        c.camp_from_dt, c.camp_to_dt, c.camp_from_tm, c.camp_to_tm, c.camp_weekday,
        c.camp_client_max_count, c.camp_client_period_count, c.camp_client_period_time,
        c.camp_impr_count, c.camp_priority, c.camp_desc,
        c.writer_id, c.write_dt, c.change_dt,
        CAST(COALESCE((SELECT SUM(CASE c.camp_type_id
                                    WHEN 30 THEN s.stat_click_count
                                    WHEN 35 THEN s.stat_image_count
                                    ELSE s.stat_page_count
                                  END)
                         FROM stats AS s
                        WHERE s.object_id = c.camp_id
                          AND s.object_type_id = 2
                          AND s.stat_type_id = 1
                          AND s.stat_dt >= date(''now'', ''localtime'')
                          AND s.stat_dt < date(''now'', ''localtime'', ''+1 day'')), 0) AS REAL)
          AS viewed_today,
        CAST(COALESCE((SELECT SUM(CASE c.camp_type_id
                                    WHEN 30 THEN s.stat_click_count
                                    WHEN 35 THEN s.stat_image_count
                                    ELSE s.stat_page_count
                                  END)
                         FROM stats AS s
                        WHERE s.object_id = c.camp_id
                          AND s.object_type_id = 2
                          AND s.stat_type_id = 1), 0) AS REAL)
          AS viewed
   FROM campaigns AS c
   JOIN orders AS o ON o.order_id = c.order_id
  WHERE o.order_active <> 0
    AND (c.camp_to_dt IS NULL OR c.camp_to_dt >= date(''now'', ''localtime''))
  ORDER BY c.camp_id');

-- get_banner_weights (?1 object_id, ?2 object_type_id: 3 order, 2 campaign):
-- the banners weighted on that object, one row per banner_weights row, by
-- banner_id. A weight whose last day (banner_weight_to_dt) lies before today
-- is left out; one that has not begun yet is returned, and the service lists
-- it with its object from its first day on.
INSERT INTO named_queries (query_name, query_sql) VALUES ('get_banner_weights',
'SELECT w.banner_id, w.banner_weight
   FROM banner_weights AS w
  WHERE w.object_id = ?1
    AND w.object_type_id = ?2
    AND (w.banner_weight_to_dt IS NULL OR w.banner_weight_to_dt >= date(''now'', ''localtime''))
  ORDER BY w.banner_id');

-- get_zone_campaigns (?1 zone_id): the campaigns a zone serves (its
-- campaign_zones rows), in the order in which the service tries them: higher
-- camp_priority first, campaigns without a priority last, equal priorities by
-- camp_id.
INSERT INTO named_queries (query_name, query_sql) VALUES ('get_zone_campaigns',
'SELECT cz.camp_id
   FROM campaign_zones AS cz
   JOIN campaigns AS c ON c.camp_id = cz.camp_id
  WHERE cz.zone_id = ?1
  ORDER BY c.camp_priority IS NULL, c.camp_priority DESC, cz.camp_id');

-- The service's whole load reads the two lists above for every object at
-- once, one query each, where a change of a single object reads its own
-- rows: the two forms of each list must give the same rows in the same
-- order.
--
-- get_all_banner_weights (no arguments): the rows get_banner_weights gives
-- for every object, with the object's key in front: object_id,
-- object_type_id, banner_id, banner_weight, by object_id and object_type_id,
-- the rows of each object in get_banner_weights' order.
INSERT INTO named_queries (query_name, query_sql) VALUES ('get_all_banner_weights',
'SELECT w.object_id, w.object_type_id, w.banner_id, w.banner_weight
   FROM banner_weights AS w
  WHERE (w.banner_weight_to_dt IS NULL OR w.banner_weight_to_dt >= date(''now'', ''localtime''))
  ORDER BY w.object_id, w.object_type_id, w.banner_id');

-- get_all_zone_campaigns (no arguments): the rows get_zone_campaigns gives
-- for every zone, with the zone in front: zone_id, camp_id, by zone_id, the
-- campaigns of each zone in get_zone_campaigns' order. The rows are sorted
-- whole (the + keeps the zone index out): walking that index would visit
-- the table's rows out of their order, a page read for nearly every row.
INSERT INTO named_queries (query_name, query_sql) VALUES ('get_all_zone_campaigns',
'SELECT cz.zone_id, cz.camp_id
   FROM campaign_zones AS cz
   JOIN campaigns AS c ON c.camp_id = cz.camp_id
  ORDER BY +cz.zone_id, c.camp_priority IS NULL, c.camp_priority DESC, cz.camp_id');

-- Statistics writers. Each adds its count to the row of its key and period,
-- creating the row (other counts 0) when there is none, and sets write_dt to
-- now; one UPSERT, so two writers of the same row add up.

-- add_stat_page_count, add_stat_image_count, add_stat_click_count:
-- ?1 object_id, ?2 object_type_id, ?3 stat_type_id,
-- ?4 period start ('YYYY-MM-DD HH:MM:SS'), ?5 count to add.
INSERT INTO named_queries (query_name, query_sql) VALUES ('add_stat_page_count',
'INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt,
                    stat_page_count, stat_image_count, stat_click_count, write_dt)
 VALUES (?1, ?2, ?3, ?4, ?5, 0, 0, datetime(''now'', ''localtime''))
 ON CONFLICT (object_id, object_type_id, stat_type_id, stat_dt) DO UPDATE
    SET stat_page_count = stat_page_count + excluded.stat_page_count,
        write_dt = excluded.write_dt');

INSERT INTO named_queries (query_name, query_sql) VALUES ('add_stat_image_count',
'INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt,
                    stat_page_count, stat_image_count, stat_click_count, write_dt)
 VALUES (?1, ?2, ?3, ?4, 0, ?5, 0, datetime(''now'', ''localtime''))
 ON CONFLICT (object_id, object_type_id, stat_type_id, stat_dt) DO UPDATE
    SET stat_image_count = stat_image_count + excluded.stat_image_count,
        write_dt = excluded.write_dt');

INSERT INTO named_queries (query_name, query_sql) VALUES ('add_stat_click_count',
'INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt,
                    stat_page_count, stat_image_count, stat_click_count, write_dt)
 VALUES (?1, ?2, ?3, ?4, 0, 0, ?5, datetime(''now'', ''localtime''))
 ON CONFLICT (object_id, object_type_id, stat_type_id, stat_dt) DO UPDATE
    SET stat_click_count = stat_click_count + excluded.stat_click_count,
        write_dt = excluded.write_dt');

-- add_stat_detail_page_count, add_stat_detail_image_count,
-- add_stat_detail_click_count: ?1 zone_id, ?2 camp_id, ?3 order_id,
-- ?4 banner_id, ?5 stat_type_id, ?6 period start, ?7 count to add.
INSERT INTO named_queries (query_name, query_sql) VALUES ('add_stat_detail_page_count',
'INSERT INTO stat_details (zone_id, camp_id, order_id, banner_id, stat_type_id,
                           stat_detail_dt, stat_detail_page_count,
                           stat_detail_image_count, stat_detail_click_count, write_dt)
 VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, 0, datetime(''now'', ''localtime''))
 ON CONFLICT (zone_id, camp_id, order_id, banner_id, stat_type_id, stat_detail_dt) DO UPDATE
    SET stat_detail_page_count = stat_detail_page_count + excluded.stat_detail_page_count,
        write_dt = excluded.write_dt');

INSERT INTO named_queries (query_name, query_sql) VALUES ('add_stat_detail_image_count',
'INSERT INTO stat_details (zone_id, camp_id, order_id, banner_id, stat_type_id,
                           stat_detail_dt, stat_detail_page_count,
                           stat_detail_image_count, stat_detail_click_count, write_dt)
 VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, 0, datetime(''now'', ''localtime''))
 ON CONFLICT (zone_id, camp_id, order_id, banner_id, stat_type_id, stat_detail_dt) DO UPDATE
    SET stat_detail_image_count = stat_detail_image_count + excluded.stat_detail_image_count,
        write_dt = excluded.write_dt');

INSERT INTO named_queries (query_name, query_sql) VALUES ('add_stat_detail_click_count',
'INSERT INTO stat_details (zone_id, camp_id, order_id, banner_id, stat_type_id,
                           stat_detail_dt, stat_detail_page_count,
                           stat_detail_image_count, stat_detail_click_count, write_dt)
 VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, 0, ?7, datetime(''now'', ''localtime''))
 ON CONFLICT (zone_id, camp_id, order_id, banner_id, stat_type_id, stat_detail_dt) DO UPDATE
    SET stat_detail_click_count = stat_detail_click_count + excluded.stat_detail_click_count,
        write_dt = excluded.write_dt');

-- Velmora stored procedures, PostgreSQL. Run after schema.sql.
--
-- The service loads its model through the get_ functions
-- ("SELECT * FROM get_campaigns()", "SELECT * FROM get_all_banner_weights()",
-- "SELECT * FROM get_all_zone_campaigns()"), reads the lists of one object
-- ("SELECT * FROM get_banner_weights(id, type)",
-- "SELECT * FROM get_zone_campaigns(zone)") when it changes, and writes its statistics through
-- the six add_stat_ procedures ("CALL add_stat_page_count(...)").
--
-- "Today" is CURRENT_DATE, the date in the session's time zone; a connection
-- of the service sets TimeZone to the local zone of the machine.
--
-- The three that read every object (get_campaigns, get_all_banner_weights,
-- get_all_zone_campaigns) run without JIT compiling: on a large site their
-- plans pass its threshold, and compiling get_campaigns took a third of its
-- run (0.3 s of 0.9 s for 100,000 campaigns) for expressions it then runs
-- once per row.

-- get_campaigns: every campaign the service may serve, ordered by camp_id: the
-- 19 columns of campaigns in their table order, then viewed_today and viewed.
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
CREATE FUNCTION get_campaigns()
RETURNS TABLE (
  camp_id                   integer,
  zone_id                   integer,
  order_id                  integer,
  camp_type_id              smallint,
  camp_sub_zones_active     smallint,
  camp_from_dt              timestamp(0),
  camp_to_dt                timestamp(0),
  camp_from_tm              timestamp(0),
  camp_to_tm                timestamp(0),
  camp_weekday              integer,
  camp_client_max_count     smallint,
  camp_client_period_count  smallint,
  camp_client_period_time   smallint,
  camp_impr_count           integer,
  camp_priority             integer,
  camp_desc                 text,
  writer_id                 integer,
  write_dt                  timestamp(0),
  change_dt                 timestamp(0),
  viewed_today              double precision,
  viewed                    double precision)
LANGUAGE plpgsql STABLE SET jit = off
AS $$
BEGIN
  RETURN QUERY
  SELECT c.camp_id, c.zone_id, c.order_id, c.camp_type_id, c.camp_sub_zones_active,
         c.camp_from_dt, c.camp_to_dt, c.camp_from_tm, c.camp_to_tm, c.camp_weekday,
         c.camp_client_max_count, c.camp_client_period_count, c.camp_client_period_time,
         c.camp_impr_count, c.camp_priority, c.camp_desc,
         c.writer_id, c.write_dt, c.change_dt,
         COALESCE(v.today, 0)::double precision,
         COALESCE(v.total, 0)::double precision
    FROM campaigns AS c
    JOIN orders AS o ON o.order_id = c.order_id
    LEFT JOIN LATERAL (
      SELECT SUM(d.delivered) FILTER (WHERE d.stat_dt >= CURRENT_DATE
                                        AND d.stat_dt < CURRENT_DATE + 1) AS today,
             SUM(d.delivered) AS total
        FROM (SELECT s.stat_dt,
                     CASE c.camp_type_id
                       WHEN 30 THEN s.stat_click_count
                       WHEN 35 THEN s.stat_image_count
                       ELSE s.stat_page_count
                     END AS delivered
                FROM stats AS s
               WHERE s.object_id = c.camp_id
                 AND s.object_type_id = 2
                 AND s.stat_type_id = 1) AS d
    ) AS v ON true
   WHERE o.order_active <> 0
     AND (c.camp_to_dt IS NULL OR c.camp_to_dt >= CURRENT_DATE)
   ORDER BY c.camp_id;
END;
$$;

-- get_banner_weights: the banners weighted on one order (object type 3) or
-- campaign (object type 2), one row per banner_weights row, by banner_id. A
-- weight whose last day (banner_weight_to_dt) lies before today is left out;
-- one that has not begun yet is returned, and the service lists it with its
-- object from its first day on.
CREATE FUNCTION get_banner_weights(p_object_id integer, p_object_type_id integer)
RETURNS TABLE (banner_id integer, banner_weight integer)
LANGUAGE plpgsql STABLE
AS $$
BEGIN
  RETURN QUERY
  SELECT w.banner_id, w.banner_weight
    FROM banner_weights AS w
   WHERE w.object_id = p_object_id
     AND w.object_type_id = p_object_type_id
     AND (w.banner_weight_to_dt IS NULL OR w.banner_weight_to_dt >= CURRENT_DATE)
   ORDER BY w.banner_id;
END;
$$;

-- get_zone_campaigns: the campaigns a zone serves (its campaign_zones rows),
-- in the order in which the service tries them: higher camp_priority first,
-- campaigns without a priority last, equal priorities by camp_id.
CREATE FUNCTION get_zone_campaigns(p_zone_id integer)
RETURNS TABLE (camp_id integer)
LANGUAGE plpgsql STABLE
AS $$
BEGIN
  RETURN QUERY
  SELECT cz.camp_id
    FROM campaign_zones AS cz
    JOIN campaigns AS c ON c.camp_id = cz.camp_id
   WHERE cz.zone_id = p_zone_id
   ORDER BY c.camp_priority DESC NULLS LAST, cz.camp_id;
END;
$$;

-- The service's whole load reads the two lists above for every object at
-- once, one function each, where a change of a single object reads its own
-- rows: the two forms of each list must give the same rows in the same
-- order.

-- get_all_banner_weights: the rows get_banner_weights gives for every object,
-- with the object's key in front, by object_id and object_type_id, the rows
-- of each object in get_banner_weights' order.
CREATE FUNCTION get_all_banner_weights()
RETURNS TABLE (object_id integer, object_type_id integer, banner_id integer, banner_weight integer)
LANGUAGE plpgsql STABLE SET jit = off
AS $$
BEGIN
  RETURN QUERY
  SELECT w.object_id, w.object_type_id, w.banner_id, w.banner_weight
    FROM banner_weights AS w
   WHERE (w.banner_weight_to_dt IS NULL OR w.banner_weight_to_dt >= CURRENT_DATE)
   ORDER BY w.object_id, w.object_type_id, w.banner_id;
END;
$$;

-- get_all_zone_campaigns: the rows get_zone_campaigns gives for every zone,
-- with the zone in front, by zone_id, the campaigns of each zone in
-- get_zone_campaigns' order.
CREATE FUNCTION get_all_zone_campaigns()
RETURNS TABLE (zone_id integer, camp_id integer)
LANGUAGE plpgsql STABLE SET jit = off
AS $$
BEGIN
  RETURN QUERY
  SELECT cz.zone_id, cz.camp_id
    FROM campaign_zones AS cz
    JOIN campaigns AS c ON c.camp_id = cz.camp_id
   ORDER BY cz.zone_id, c.camp_priority DESC NULLS LAST, cz.camp_id;
END;
$$;

-- Statistics writers. Each adds its count to the row of its key and period,
-- creating the row (other counts 0) when there is none, and sets write_dt to
-- now. INSERT ... ON CONFLICT makes two writers of the same row add up, also
-- when they run at the same time.

CREATE PROCEDURE add_stat_counts(p_object_id integer, p_object_type_id integer,
                                 p_stat_type_id integer, p_stat_dt timestamp,
                                 p_page_count integer, p_image_count integer,
                                 p_click_count integer)
LANGUAGE plpgsql
AS $$
BEGIN
  INSERT INTO stats AS s (object_id, object_type_id, stat_type_id, stat_dt,
                          stat_page_count, stat_image_count, stat_click_count, write_dt)
  VALUES (p_object_id, p_object_type_id, p_stat_type_id, p_stat_dt,
          p_page_count, p_image_count, p_click_count, LOCALTIMESTAMP(0))
  ON CONFLICT (object_id, object_type_id, stat_type_id, stat_dt) DO UPDATE
     SET stat_page_count  = s.stat_page_count  + EXCLUDED.stat_page_count,
         stat_image_count = s.stat_image_count + EXCLUDED.stat_image_count,
         stat_click_count = s.stat_click_count + EXCLUDED.stat_click_count,
         write_dt         = EXCLUDED.write_dt;
END;
$$;

CREATE PROCEDURE add_stat_detail_counts(p_zone_id integer, p_camp_id integer,
                                        p_order_id integer, p_banner_id integer,
                                        p_stat_type_id integer, p_stat_detail_dt timestamp,
                                        p_page_count integer, p_image_count integer,
                                        p_click_count integer)
LANGUAGE plpgsql
AS $$
BEGIN
  INSERT INTO stat_details AS s (zone_id, camp_id, order_id, banner_id, stat_type_id,
                                 stat_detail_dt, stat_detail_page_count,
                                 stat_detail_image_count, stat_detail_click_count, write_dt)
  VALUES (p_zone_id, p_camp_id, p_order_id, p_banner_id, p_stat_type_id,
          p_stat_detail_dt, p_page_count, p_image_count, p_click_count, LOCALTIMESTAMP(0))
  ON CONFLICT (zone_id, camp_id, order_id, banner_id, stat_type_id, stat_detail_dt) DO UPDATE
     SET stat_detail_page_count  = s.stat_detail_page_count  + EXCLUDED.stat_detail_page_count,
         stat_detail_image_count = s.stat_detail_image_count + EXCLUDED.stat_detail_image_count,
         stat_detail_click_count = s.stat_detail_click_count + EXCLUDED.stat_detail_click_count,
         write_dt                = EXCLUDED.write_dt;
END;
$$;

-- add_stat_page_count, add_stat_image_count, add_stat_click_count:
-- (object_id, object_type_id, stat_type_id, period start, count to add).
CREATE PROCEDURE add_stat_page_count(p_object_id integer, p_object_type_id integer,
                                     p_stat_type_id integer, p_stat_dt timestamp,
                                     p_count integer)
LANGUAGE sql
AS $$ CALL add_stat_counts(p_object_id, p_object_type_id, p_stat_type_id, p_stat_dt, p_count, 0, 0) $$;

CREATE PROCEDURE add_stat_image_count(p_object_id integer, p_object_type_id integer,
                                      p_stat_type_id integer, p_stat_dt timestamp,
                                      p_count integer)
LANGUAGE sql
AS $$ CALL add_stat_counts(p_object_id, p_object_type_id, p_stat_type_id, p_stat_dt, 0, p_count, 0) $$;

CREATE PROCEDURE add_stat_click_count(p_object_id integer, p_object_type_id integer,
                                      p_stat_type_id integer, p_stat_dt timestamp,
                                      p_count integer)
LANGUAGE sql
AS $$ CALL add_stat_counts(p_object_id, p_object_type_id, p_stat_type_id, p_stat_dt, 0, 0, p_count) $$;

-- add_stat_detail_page_count, add_stat_detail_image_count,
-- add_stat_detail_click_count: (zone_id, camp_id, order_id, banner_id,
-- stat_type_id, period start, count to add).
CREATE PROCEDURE add_stat_detail_page_count(p_zone_id integer, p_camp_id integer,
                                            p_order_id integer, p_banner_id integer,
                                            p_stat_type_id integer, p_stat_detail_dt timestamp,
                                            p_count integer)
LANGUAGE sql
AS $$ CALL add_stat_detail_counts(p_zone_id, p_camp_id, p_order_id, p_banner_id,
                                  p_stat_type_id, p_stat_detail_dt, p_count, 0, 0) $$;

CREATE PROCEDURE add_stat_detail_image_count(p_zone_id integer, p_camp_id integer,
                                             p_order_id integer, p_banner_id integer,
                                             p_stat_type_id integer, p_stat_detail_dt timestamp,
                                             p_count integer)
LANGUAGE sql
AS $$ CALL add_stat_detail_counts(p_zone_id, p_camp_id, p_order_id, p_banner_id,
                                  p_stat_type_id, p_stat_detail_dt, 0, p_count, 0) $$;

CREATE PROCEDURE add_stat_detail_click_count(p_zone_id integer, p_camp_id integer,
                                             p_order_id integer, p_banner_id integer,
                                             p_stat_type_id integer, p_stat_detail_dt timestamp,
                                             p_count integer)
LANGUAGE sql
AS $$ CALL add_stat_detail_counts(p_zone_id, p_camp_id, p_order_id, p_banner_id,
                                  p_stat_type_id, p_stat_detail_dt, 0, 0, p_count) $$;

-- A small inventory in the previous schema (schema.sql beside this file),
-- with the rows an import must handle with care: NULL in every column that
-- may hold it, quotes and non-ASCII letters in names, long banner markup, a
-- page tree three levels deep whose child has a lower id than its master,
-- and a page whose master is missing (it and its child are not imported).

INSERT INTO advertisers (ad_id, ad_name, ad_desc, writer_id, write_dt, change_dt) VALUES
  (1, 'Acme', NULL, 1, '2003-01-15 09:05:00', NULL),
  (2, 'O''Brien & Söhne', 'Says ''hello'' in "quotes"', 2, '2003-02-01 00:00:00', '2003-03-04 17:45:59'),
  (5, 'Žluťoučký kůň', 'Příliš žluťoučký', 1, '2004-12-31 23:59:59', NULL);

INSERT INTO banner_types (banner_type_id, banner_type_name, banner_type_width, banner_type_height, writer_id, write_dt, change_dt) VALUES
  (1, 'Full banner', 468, 60, 1, '2003-01-15 09:00:00', NULL),
  (2, 'Button ''120''', 120, 60, 1, '2003-01-15 09:00:00', '2003-06-01 08:00:00');

INSERT INTO banners (banner_id, banner_type_id, banner_flag_id, banner_name, banner_image_url, banner_redir_url, banner_html, writer_id, write_dt, change_dt) VALUES
  (1, 1, 3, 'Acme winter', 'http://images.example/acme.gif', 'http://acme.example/?a=1&b=''2''',
   '<a href="{click}"><img src="{image}" alt=''Acme''></a>' || replace(hex(zeroblob(3000)), '00', '<b>x</b>'),
   1, '2003-01-16 10:00:00', '2003-01-17 11:30:00'),
  (2, 2, 0, 'Knöpfchen', NULL, NULL, NULL, 2, '2003-02-02 12:00:00', NULL);

INSERT INTO object_types (object_type_id, object_type_name, write_dt) VALUES
  (1, 'Zone', '2003-01-01 00:00:00'),
  (2, 'Campaign', '2003-01-01 00:00:00'),
  (3, 'Order', '2003-01-01 00:00:00'),
  (4, 'Banner', '2003-01-01 00:00:00'),
  (5, 'Advertiser', '2003-01-01 00:00:00'),
  (6, 'Page', '2003-01-01 00:00:00');

INSERT INTO orders (order_id, ad_id, order_name, order_desc, order_paid, order_active, writer_id, write_dt, change_dt) VALUES
  (1, 1, 'Acme 2003', 'Whole year', -1, -1, 1, '2003-01-15 09:10:00', '2003-02-01 08:00:00'),
  (2, 2, 'O''Brien spring', NULL, 0, -1, 2, '2003-02-03 14:00:00', NULL);

INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, banner_weight_from_dt, banner_weight_to_dt, banner_weight_from_tm, banner_weight_to_tm, writer_id, write_dt, change_dt) VALUES
  (1, 3, 1, 10, NULL, NULL, NULL, NULL, 1, '2003-01-16 10:05:00', NULL),
  (1, 2, 1, 5, '2003-02-01 00:00:00', '2003-02-28 00:00:00', '1899-12-30 08:00:00', '1899-12-30 18:30:00', 1, '2003-01-16 10:06:00', '2003-01-20 10:00:00'),
  (1, 2, 2, 7, NULL, NULL, NULL, NULL, 2, '2003-02-02 12:05:00', NULL);

INSERT INTO pages (page_id, page_master_id, page_category_id, page_code_name, page_name, writer_id, write_dt, change_dt) VALUES
  (1, NULL, 1, 'home', 'Home', 1, '2003-01-10 08:00:00', NULL),
  (2, 4, 1, 'news_world', 'World ''news''', 1, '2003-01-10 08:02:00', '2003-01-11 08:00:00'),
  (3, NULL, 1, 'sport', 'Sport', 1, '2003-01-10 08:03:00', NULL),
  (4, 1, 1, 'news', 'Zprávy', 1, '2003-01-10 08:01:00', NULL),
  (5, 99, 1, 'lost', 'Lost page', 1, '2003-01-10 08:04:00', NULL),
  (6, 5, 1, 'lost_child', 'Child of the lost page', 1, '2003-01-10 08:05:00', NULL);

INSERT INTO pages_tree (page_master_id, page_id) VALUES
  (0, 0), (1, 1), (1, 4), (1, 2), (4, 4), (4, 2), (2, 2), (3, 3);

INSERT INTO page_capacities (page_id, page_capacity_sun, page_capacity_mon, page_capacity_tue, page_capacity_wed, page_capacity_thu, page_capacity_fri, page_capacity_sat, writer_id, write_dt, change_dt) VALUES
  (0, 1000, 2000, 2100, 2200, 2300, 2400, 1100, 1, '2003-01-10 09:00:00', NULL),
  (1, 100, 200, 210, 220, 230, 240, 110, 1, '2003-01-10 09:00:00', '2003-01-12 09:00:00');

INSERT INTO page_capacities_day (page_id, page_capacity_hour, page_capacity, writer_id, write_dt, change_dt) VALUES
  (1, 0, 5, 1, '2003-01-10 09:10:00', NULL),
  (1, 1, 3, 1, '2003-01-10 09:10:00', NULL),
  (1, 23, 8, 1, '2003-01-10 09:10:00', '2003-01-13 09:00:00');

INSERT INTO page_positions (page_position_id, page_position_name, page_position_width, page_position_height, writer_id, write_dt, change_dt) VALUES
  (1, 'Top', 468, 60, 1, '2003-01-10 08:10:00', NULL),
  (2, 'Side ''left''', -1, -1, 1, '2003-01-10 08:11:00', '2003-01-14 08:00:00');

INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, zone_master_zones_active, writer_id, write_dt, change_dt) VALUES
  (1, 1, 1, 'home_top', 'Home top', 0, 1, '2003-01-10 08:20:00', NULL),
  (2, 4, 1, 'news_top', 'Zprávy nahoře', -1, 1, '2003-01-10 08:21:00', NULL),
  (3, 2, 2, 'news_world_side', 'World ''side''', -1, 1, '2003-01-10 08:22:00', '2003-01-15 08:00:00');

INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, camp_from_dt, camp_to_dt, camp_from_tm, camp_to_tm, camp_weekday, camp_client_max_count, camp_client_period_count, camp_client_period_time, camp_impr_count, camp_priority, camp_desc, writer_id, write_dt, change_dt) VALUES
  (1, 1, 1, 30, -1, '2003-01-20 00:00:00', '2003-12-31 00:00:00', '1899-12-30 06:00:00', '1899-12-30 22:00:00', 62, 5, 2, 60, 150000, 10, 'Clicks, ''winter''', 1, '2003-01-16 11:00:00', '2003-01-18 11:00:00'),
  (2, 3, 2, 50, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, NULL, NULL, 2, '2003-02-03 15:00:00', NULL);

INSERT INTO campaign_zones (camp_id, zone_id, camp_zone_locked) VALUES
  (1, 1, -1), (1, 2, 0), (2, 3, -1);

INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, stat_page_count, stat_image_count, stat_click_count, write_dt) VALUES
  (1, 2, 1, '2003-02-01 00:00:00', 1200, 1100, 12, '2003-02-02 00:05:00'),
  (1, 2, 2, '2003-02-01 13:00:00', 100, 90, 1, '2003-02-01 14:05:00'),
  (1, 3, 1, '2003-02-01 00:00:00', 1200, 1100, 12, '2003-02-02 00:05:00');

INSERT INTO stat_details (zone_id, camp_id, order_id, banner_id, stat_type_id, stat_detail_dt, stat_detail_page_count, stat_detail_image_count, stat_detail_click_count, write_dt) VALUES
  (1, 1, 1, 1, 1, '2003-02-01 00:00:00', 1200, 1100, 12, '2003-02-02 00:05:00'),
  (2, 1, 1, 1, 2, '2003-02-01 13:00:00', 100, 90, 1, '2003-02-01 14:05:00');

-- Velmora demo inventory: a small site and two advertisers, loaded on request
-- after seed.sql (quick start, end-to-end tests), on either provider; the
-- server database then runs postgresql/demo_sequences.sql. Every campaign runs from 2020-01-01 to 2099-12-31.
-- Image addresses point into the web site's /demo/ folder.
--
-- Ids (tests refer to them):
--
-- Advertisers  1 Acme Outdoor            2 Blue Harbor Travel
-- Orders       1 Acme spring    (ad 1)   2 Acme evergreen (ad 1, unpaid)
--              3 Blue Harbor summer (ad 2); all active
-- Banner types 1 Full banner 468x60      2 Skyscraper 120x600
--              3 Medium rectangle 300x250
-- Banners      1 Acme full banner        type 1, flags 3, image /demo/banner1.gif
--              2 Acme skyscraper         type 2, flags 3, image /demo/banner2.gif
--              3 Acme rectangle          type 3, flags 3, image /demo/banner3.gif
--              4 Blue Harbor full banner type 1, flags 2, HTML with {Counter} and {Rnd}
--              5 Blue Harbor rectangle   type 3, flags 2, HTML only
--              6 Blue Harbor full banner B type 1, flags 3, image /demo/banner4.gif
--             21 Blue Harbor islands box  type 3, flags 2, HTML only
--             22 Blue Harbor mountains box type 3, flags 2, HTML only
--             23 Blue Harbor city box     type 3, flags 2, HTML only
--             24 Blue Harbor skyscraper   type 2, flags 2, HTML only
-- Positions    1 Top banner 468x60       2 Side skyscraper 120x600
--              3 Box 300x250
-- Pages        1 Home (home, top page)   2 News (news, under 1)
--              3 Sports (sports, under 1) 4 Sports results (sports_results, under 3)
-- Zones        1 home_top_banner      (page 1, position 1)
--              2 home_side_skyscraper (page 1, position 2)
--              3 home_box             (page 1, position 3)
--              4 news_top_banner      (page 2, position 1)
--              5 news_box             (page 2, position 3)
--              6 sports_top_banner    (page 3, position 1)
--              7 sports_results_top_banner (page 4, position 1; master zones off)
--             21 sports_results_box   (page 4, position 3; master zones off)
--             22 sports_side_skyscraper (page 3, position 2; master zones off)
-- Campaigns    1 zone 1, order 1, type 10 fixed, 10000000 views, sub-zones on, priority 10
--              2 zone 3, order 3, type 20 daily, 5000 views a day, priority 5
--              3 zone 4, order 3, type 40 percentage, 50 %, priority 2, own weights (banners 4, 6)
--              4 zone 2, order 2, type 50 free, sub-zones on
--              5 zone 5, order 3, type 30 clicks, 1000 clicks, priority 1
--              6 zone 1, order 2, type 50 free, sub-zones on, priority 0
--              7 zone 7, order 2, type 50 free
--             21 zone 21, order 3, type 50 free, own weights (banners 21, 22, 23)
--             22 zone 22, order 1, type 40 percentage, 50 %, priority 2
--             23 zone 22, order 3, type 50 free, own weight (banner 24)
--             24 zone 3, order 2, type 50 free, sub-zones on (also zone 5)
-- Weights      order 1: banners 1, 2, 3; order 2: banners 1, 2, 3;
--              order 3: banners 4, 5; campaign 3: banner 4 (70), banner 6 (30);
--              campaign 21: banner 21 (50), banner 22 (30), banner 23 (20);
--              campaign 23: banner 24 (100)
-- The choice shows on the demo page: each request to sports_results_box
-- draws one of campaign 21's three banners by weight; sports_side_skyscraper
-- serves the percentage campaign 22 (Acme's skyscraper) about every second
-- request and the free campaign 23 (Blue Harbor's) the others. Their master
-- zones are off, so the sub-zone campaigns of the pages above stay out.
-- Campaigns 2 and 5 are paced over the day and pass only part of the
-- requests; the free campaign 24 (Acme's rectangle) serves the boxes of
-- zones 3 and 5 the rest of the time, so every place the demo page asks for
-- has a banner on every request.
-- campaign_zones and pages_tree hold what the administration's reload builds
-- from the rows above: campaigns 1 and 6 also serve zones 4 and 6 (same
-- position on pages below Home, master zones on), not zone 7, and campaign
-- 24 zone 5 as well.
-- Capacities   weekly for pages 1 and 2; hourly (24 rows) for page 1.
-- Rows added later start at id 21, so that tests can add their own rows
-- with small ids after those above.

INSERT INTO advertisers (ad_id, ad_name, ad_desc, writer_id) VALUES
  (1, 'Acme Outdoor', 'Outdoor gear', 0),
  (2, 'Blue Harbor Travel', 'Holidays by the sea', 0);

INSERT INTO orders (order_id, ad_id, order_name, order_desc, order_paid, order_active, writer_id) VALUES
  (1, 1, 'Acme spring', 'Paid campaign on the home page', -1, -1, 0),
  (2, 1, 'Acme evergreen', 'Unpaid fill-in', 0, -1, 0),
  (3, 2, 'Blue Harbor summer', NULL, -1, -1, 0);

INSERT INTO banner_types (banner_type_id, banner_type_name, banner_type_width, banner_type_height, writer_id) VALUES
  (1, 'Full banner 468x60', 468, 60, 0),
  (2, 'Skyscraper 120x600', 120, 600, 0),
  (3, 'Medium rectangle 300x250', 300, 250, 0);

INSERT INTO banners (banner_id, banner_type_id, banner_flag_id, banner_name, banner_image_url,
                     banner_redir_url, banner_html, writer_id) VALUES
  (1, 1, 3, 'Acme full banner', '/demo/banner1.gif', 'http://www.example.com/acme/',
   '<A HREF="http://www.example.com/acme/" TARGET="_top"><IMG SRC="/demo/banner1.gif" WIDTH=468 HEIGHT=60 BORDER=0 ALT="Acme Outdoor"></A>', 0),
  (2, 2, 3, 'Acme skyscraper', '/demo/banner2.gif', 'http://www.example.com/acme/tents/',
   '<A HREF="http://www.example.com/acme/tents/" TARGET="_top"><IMG SRC="/demo/banner2.gif" WIDTH=120 HEIGHT=600 BORDER=0 ALT="Acme tents"></A>', 0),
  (3, 3, 3, 'Acme rectangle', '/demo/banner3.gif', 'http://www.example.com/acme/boots/',
   '<A HREF="http://www.example.com/acme/boots/" TARGET="_top"><IMG SRC="/demo/banner3.gif" WIDTH=300 HEIGHT=250 BORDER=0 ALT="Acme boots"></A>', 0),
  (4, 1, 2, 'Blue Harbor full banner', NULL, 'http://travel.example.com/?n={Counter}',
   '<TABLE WIDTH=468 HEIGHT=60 BGCOLOR="#1B4F72"><TR><TD ALIGN=center><A HREF="http://travel.example.com/?n={Counter}&r={Rnd}" TARGET="_top"><FONT COLOR="#FFFFFF" FACE="Arial">Blue Harbor Travel: a week by the sea</FONT></A></TD></TR></TABLE>', 0),
  (5, 3, 2, 'Blue Harbor rectangle', NULL, 'http://travel.example.com/summer/',
   '<TABLE WIDTH=300 HEIGHT=250 BGCOLOR="#117A65"><TR><TD ALIGN=center><A HREF="http://travel.example.com/summer/?r={Rnd}" TARGET="_top"><FONT COLOR="#FFFFFF" FACE="Arial" SIZE=5>Summer deals</FONT></A></TD></TR></TABLE>', 0),
  (6, 1, 3, 'Blue Harbor full banner B', '/demo/banner4.gif', 'http://travel.example.com/islands/',
   '<A HREF="http://travel.example.com/islands/" TARGET="_top"><IMG SRC="/demo/banner4.gif" WIDTH=468 HEIGHT=60 BORDER=0 ALT="Blue Harbor islands"></A>', 0),
  (21, 3, 2, 'Blue Harbor islands box', NULL, 'http://travel.example.com/islands/',
   '<TABLE WIDTH=300 HEIGHT=250 BGCOLOR="#1F618D"><TR><TD ALIGN=center><A HREF="http://travel.example.com/islands/?r={Rnd}" TARGET="_top"><FONT COLOR="#FFFFFF" FACE="Arial" SIZE=5>Islands in the sun</FONT></A></TD></TR></TABLE>', 0),
  (22, 3, 2, 'Blue Harbor mountains box', NULL, 'http://travel.example.com/mountains/',
   '<TABLE WIDTH=300 HEIGHT=250 BGCOLOR="#6E2C00"><TR><TD ALIGN=center><A HREF="http://travel.example.com/mountains/?r={Rnd}" TARGET="_top"><FONT COLOR="#FFFFFF" FACE="Arial" SIZE=5>Mountain lakes</FONT></A></TD></TR></TABLE>', 0),
  (23, 3, 2, 'Blue Harbor city box', NULL, 'http://travel.example.com/cities/',
   '<TABLE WIDTH=300 HEIGHT=250 BGCOLOR="#5B2C6F"><TR><TD ALIGN=center><A HREF="http://travel.example.com/cities/?r={Rnd}" TARGET="_top"><FONT COLOR="#FFFFFF" FACE="Arial" SIZE=5>City breaks</FONT></A></TD></TR></TABLE>', 0),
  (24, 2, 2, 'Blue Harbor skyscraper', NULL, 'http://travel.example.com/sailing/',
   '<TABLE WIDTH=120 HEIGHT=600 BGCOLOR="#117864"><TR><TD ALIGN=center><A HREF="http://travel.example.com/sailing/?r={Rnd}" TARGET="_top"><FONT COLOR="#FFFFFF" FACE="Arial" SIZE=4>Sailing weeks</FONT></A></TD></TR></TABLE>', 0);

INSERT INTO page_positions (page_position_id, page_position_name, page_position_width, page_position_height, writer_id) VALUES
  (1, 'Top banner', 468, 60, 0),
  (2, 'Side skyscraper', 120, 600, 0),
  (3, 'Box', 300, 250, 0);

INSERT INTO pages (page_id, page_master_id, page_category_id, page_code_name, page_name, writer_id) VALUES
  (1, NULL, 15, 'home', 'Home', 0),
  (2, 1, 10, 'news', 'News', 0),
  (3, 1, 14, 'sports', 'Sports', 0),
  (4, 3, 14, 'sports_results', 'Sports results', 0);

INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name,
                   zone_master_zones_active, writer_id) VALUES
  (1, 1, 1, 'home_top_banner', 'Home - Top banner', -1, 0),
  (2, 1, 2, 'home_side_skyscraper', 'Home - Side skyscraper', -1, 0),
  (3, 1, 3, 'home_box', 'Home - Box', -1, 0),
  (4, 2, 1, 'news_top_banner', 'News - Top banner', -1, 0),
  (5, 2, 3, 'news_box', 'News - Box', -1, 0),
  (6, 3, 1, 'sports_top_banner', 'Sports - Top banner', -1, 0),
  (7, 4, 1, 'sports_results_top_banner', 'Sports results - Top banner', 0, 0),
  (21, 4, 3, 'sports_results_box', 'Sports results - Box', 0, 0),
  (22, 3, 2, 'sports_side_skyscraper', 'Sports - Side skyscraper', 0, 0);

INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active,
                       camp_from_dt, camp_to_dt, camp_from_tm, camp_to_tm, camp_weekday,
                       camp_client_max_count, camp_client_period_count, camp_client_period_time,
                       camp_impr_count, camp_priority, camp_desc, writer_id) VALUES
  (1, 1, 1, 10, -1, '2020-01-01 00:00:00', '2099-12-31 00:00:00', NULL, NULL, NULL,
   NULL, NULL, NULL, 10000000, 10, 'Acme on every top banner', 0),
  (2, 3, 3, 20, 0, '2020-01-01 00:00:00', '2099-12-31 00:00:00', NULL, NULL, NULL,
   NULL, NULL, NULL, 5000, 5, 'Blue Harbor box, 5000 a day', 0),
  (3, 4, 3, 40, 0, '2020-01-01 00:00:00', '2099-12-31 00:00:00', NULL, NULL, NULL,
   NULL, NULL, NULL, 50, 2, 'Half of the news top banners', 0),
  (4, 2, 2, 50, -1, '2020-01-01 00:00:00', '2099-12-31 00:00:00', NULL, NULL, NULL,
   NULL, NULL, NULL, 0, NULL, NULL, 0),
  (5, 5, 3, 30, 0, '2020-01-01 00:00:00', '2099-12-31 00:00:00', NULL, NULL, NULL,
   NULL, NULL, NULL, 1000, 1, 'Paid by the click', 0),
  (6, 1, 2, 50, -1, '2020-01-01 00:00:00', '2099-12-31 00:00:00', NULL, NULL, NULL,
   NULL, NULL, NULL, 0, 0, 'Fill-in for the top banners', 0),
  (7, 7, 2, 50, 0, '2020-01-01 00:00:00', '2099-12-31 00:00:00', NULL, NULL, NULL,
   NULL, NULL, NULL, 0, NULL, NULL, 0),
  (21, 21, 3, 50, 0, '2020-01-01 00:00:00', '2099-12-31 00:00:00', NULL, NULL, NULL,
   NULL, NULL, NULL, 0, NULL, 'Three boxes by weight', 0),
  (22, 22, 1, 40, 0, '2020-01-01 00:00:00', '2099-12-31 00:00:00', NULL, NULL, NULL,
   NULL, NULL, NULL, 50, 2, 'Half of the sports skyscrapers', 0),
  (23, 22, 3, 50, 0, '2020-01-01 00:00:00', '2099-12-31 00:00:00', NULL, NULL, NULL,
   NULL, NULL, NULL, 0, NULL, 'The rest of the sports skyscrapers', 0),
  (24, 3, 2, 50, -1, '2020-01-01 00:00:00', '2099-12-31 00:00:00', NULL, NULL, NULL,
   NULL, NULL, NULL, 0, NULL, 'Fill-in for the boxes', 0);

INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, writer_id) VALUES
  (1, 3, 1, 100, 0),
  (1, 3, 2, 100, 0),
  (1, 3, 3, 100, 0),
  (2, 3, 1, 100, 0),
  (2, 3, 2, 100, 0),
  (2, 3, 3, 100, 0),
  (3, 3, 4, 100, 0),
  (3, 3, 5, 100, 0),
  (3, 2, 4, 70, 0),
  (3, 2, 6, 30, 0),
  (21, 2, 21, 50, 0),
  (21, 2, 22, 30, 0),
  (21, 2, 23, 20, 0),
  (23, 2, 24, 100, 0);

INSERT INTO pages_tree (page_master_id, page_id) VALUES
  (0, 0),
  (1, 1),
  (2, 2), (1, 2),
  (3, 3), (1, 3),
  (4, 4), (3, 4), (1, 4);

INSERT INTO campaign_zones (camp_id, zone_id, camp_zone_locked) VALUES
  (1, 1, -1), (1, 4, -1), (1, 6, -1),
  (2, 3, -1),
  (3, 4, -1),
  (4, 2, -1),
  (5, 5, -1),
  (6, 1, -1), (6, 4, -1), (6, 6, -1),
  (7, 7, -1),
  (21, 21, -1),
  (22, 22, -1),
  (23, 22, -1),
  (24, 3, -1), (24, 5, -1);

INSERT INTO page_capacities (page_id, page_capacity_sun, page_capacity_mon, page_capacity_tue,
                             page_capacity_wed, page_capacity_thu, page_capacity_fri,
                             page_capacity_sat, writer_id) VALUES
  (1, 5000, 10000, 10000, 10000, 10000, 10000, 5000, 0),
  (2, 2000, 4000, 4000, 4000, 4000, 4000, 2000, 0);

INSERT INTO page_capacities_day (page_id, page_capacity_hour, page_capacity, writer_id) VALUES
  (1, 0, 100, 0), (1, 1, 60, 0), (1, 2, 40, 0), (1, 3, 30, 0),
  (1, 4, 30, 0), (1, 5, 50, 0), (1, 6, 150, 0), (1, 7, 300, 0),
  (1, 8, 500, 0), (1, 9, 600, 0), (1, 10, 600, 0), (1, 11, 600, 0),
  (1, 12, 700, 0), (1, 13, 650, 0), (1, 14, 600, 0), (1, 15, 600, 0),
  (1, 16, 600, 0), (1, 17, 650, 0), (1, 18, 700, 0), (1, 19, 750, 0),
  (1, 20, 700, 0), (1, 21, 500, 0), (1, 22, 300, 0), (1, 23, 180, 0);

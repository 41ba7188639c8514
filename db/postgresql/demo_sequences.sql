-- Runs after common/demo.sql on the server database. The demo rows carry
-- their ids; move each identity past them so that the administration's next
-- row gets the next number.
SELECT setval(pg_get_serial_sequence('advertisers', 'ad_id'), MAX(ad_id)) FROM advertisers;
SELECT setval(pg_get_serial_sequence('orders', 'order_id'), MAX(order_id)) FROM orders;
SELECT setval(pg_get_serial_sequence('banner_types', 'banner_type_id'), MAX(banner_type_id)) FROM banner_types;
SELECT setval(pg_get_serial_sequence('banners', 'banner_id'), MAX(banner_id)) FROM banners;
SELECT setval(pg_get_serial_sequence('page_positions', 'page_position_id'), MAX(page_position_id)) FROM page_positions;
SELECT setval(pg_get_serial_sequence('pages', 'page_id'), MAX(page_id)) FROM pages;
SELECT setval(pg_get_serial_sequence('zones', 'zone_id'), MAX(zone_id)) FROM zones;
SELECT setval(pg_get_serial_sequence('campaigns', 'camp_id'), MAX(camp_id)) FROM campaigns;

-- Velmora seed data: the rows every installation needs. Run after schema.sql
-- and procedures.sql, on either provider: the statements are plain SQL that
-- both databases read alike.
--
-- Texts are English, language 2 (the default LangId setting).

-- Campaign types (campaigns.camp_type_id).
INSERT INTO campaign_types (camp_type_id, camp_type_name) VALUES
  (10, 'Fixed count'),
  (20, 'Daily count'),
  (30, 'Clicks'),
  (35, 'Image loads'),
  (40, 'Percentage'),
  (50, 'Free');

-- Banner flags (banners.banner_flag_id): which addresses of a banner go
-- through the counting extension.
INSERT INTO banner_flags (banner_flag_id, banner_flag_name) VALUES
  (0, 'None'),
  (1, 'Image loads'),
  (2, 'Clicks'),
  (3, 'Image loads and clicks');

-- Object types of banner weights, statistics and permissions.
INSERT INTO object_types (object_type_id, object_type_name) VALUES
  (0, 'All objects'),
  (1, 'Zones'),
  (2, 'Campaigns'),
  (3, 'Orders'),
  (4, 'Banners'),
  (5, 'Advertisers'),
  (6, 'Pages');

-- Page categories; new pages default to 15, "other".
INSERT INTO page_categories (page_category_id, page_category_order, page_category_name) VALUES
  (1, 1, 'arts'),
  (2, 2, 'business'),
  (3, 3, 'computers'),
  (4, 4, 'education'),
  (5, 5, 'entertainment'),
  (6, 6, 'finance'),
  (7, 7, 'games'),
  (8, 8, 'health'),
  (9, 9, 'home'),
  (10, 10, 'news'),
  (11, 11, 'reference'),
  (12, 12, 'science'),
  (13, 13, 'shopping'),
  (14, 14, 'sports'),
  (15, 15, 'other');

-- Permission types and the named right values of each: 14 manage (add,
-- change, delete), 16 read.
INSERT INTO permission_types (perm_type_id, perm_type_name) VALUES
  (1, 'All objects'),
  (2, 'Advertisers'),
  (3, 'Orders'),
  (4, 'Pages');

INSERT INTO permission_values (perm_type_id, perm_value, perm_value_name) VALUES
  (1, 14, 'Manage'),
  (1, 16, 'Read'),
  (2, 14, 'Manage'),
  (2, 16, 'Read'),
  (3, 14, 'Manage'),
  (3, 16, 'Read'),
  (4, 14, 'Manage'),
  (4, 16, 'Read');

-- The built-in login Administrator is login 0; its rights cannot be changed or
-- removed. The password column holds a placeholder that matches no password:
-- the database creation tool replaces it with the Argon2id hash of the
-- AdminPassword setting.
INSERT INTO logins (login_id, login_name, login_password, writer_id) VALUES
  (0, 'Administrator', '!set-by-velmora-db', 0);

-- Its global row: manage rights on all objects.
INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id,
                               perm_binary, writer_id) VALUES
  (0, 1, -1, 0, 14, 0);

-- Page titles and labels of the administration.
INSERT INTO language_texts (lang_text_id, lang_id, lang_text) VALUES
  (58, 2, 'Home'),
  (59, 2, 'Advertisers'),
  (60, 2, 'Orders'),
  (61, 2, 'Campaigns'),
  (62, 2, 'Banners'),
  (63, 2, 'Banner weights'),
  (64, 2, 'Pages'),
  (65, 2, 'Zones'),
  (66, 2, 'Weekly page capacities'),
  (67, 2, 'Hourly page capacities'),
  (68, 2, 'Page positions'),
  (69, 2, 'Banner types'),
  (70, 2, 'Users'),
  (71, 2, 'Permissions'),
  (72, 2, 'Log on'),
  (73, 2, 'Logged on as'),
  (74, 2, 'Reload server data'),
  (75, 2, 'Statistics');

-- Messages of the administration's result box: 0 and above report success,
-- negative codes a failure.
INSERT INTO return_codes (return_code_id, lang_id, return_code) VALUES
  (1, 2, 'The advertiser was added.'),
  (2, 2, 'The advertiser was updated.'),
  (3, 2, 'The advertiser was deleted.'),
  (4, 2, 'The order was added.'),
  (5, 2, 'The order was updated.'),
  (6, 2, 'The order was deleted.'),
  (7, 2, 'The campaign was added.'),
  (8, 2, 'The campaign was updated.'),
  (9, 2, 'The campaign was deleted.'),
  (10, 2, 'The banner was added.'),
  (11, 2, 'The banner was updated.'),
  (12, 2, 'The banner was deleted.'),
  (13, 2, 'The banner weight was added.'),
  (14, 2, 'The banner weight was updated.'),
  (15, 2, 'The banner weight was deleted.'),
  (16, 2, 'The page was added.'),
  (17, 2, 'The page was updated.'),
  (18, 2, 'The page was deleted.'),
  (19, 2, 'The zone was added.'),
  (20, 2, 'The zone was updated.'),
  (21, 2, 'The zone was deleted.'),
  (22, 2, 'The weekly page capacity was added.'),
  (23, 2, 'The weekly page capacity was updated.'),
  (24, 2, 'The weekly page capacity was deleted.'),
  (25, 2, 'The hourly page capacity was added.'),
  (26, 2, 'The hourly page capacity was updated.'),
  (27, 2, 'The hourly page capacity was deleted.'),
  (28, 2, 'The page position was added.'),
  (29, 2, 'The page position was updated.'),
  (30, 2, 'The page position was deleted.'),
  (31, 2, 'The banner type was added.'),
  (32, 2, 'The banner type was updated.'),
  (33, 2, 'The banner type was deleted.'),
  (34, 2, 'The statistics were deleted.'),
  (35, 2, 'The user was added.'),
  (36, 2, 'The user was updated.'),
  (37, 2, 'The user was deleted.'),
  (38, 2, 'You are logged on.'),
  (39, 2, 'You are logged out.'),
  (40, 2, 'The permission was set.'),
  (41, 2, 'The permission was deleted.'),
  (-1, 2, 'Enter a name for the advertiser.'),
  (-2, 2, 'The advertiser was not found.'),
  (-3, 2, 'Another advertiser already has this name.'),
  (-4, 2, 'The request could not use the database.'),
  (-5, 2, 'Choose an existing advertiser for the order.'),
  (-6, 2, 'The order was not found.'),
  (-7, 2, 'Enter a name for the order.'),
  (-8, 2, 'Another order already has this name.'),
  (-9, 2, 'The campaign was not found.'),
  (-10, 2, 'The zone does not exist.'),
  (-11, 2, 'The order does not exist.'),
  (-12, 2, 'The campaign type does not exist.'),
  (-13, 2, 'Sub-zones must be either on or off.'),
  (-14, 2, 'The first day is not a valid date.'),
  (-15, 2, 'The last day is not a valid date.'),
  (-16, 2, 'The start time is not a valid time.'),
  (-17, 2, 'The end time is not a valid time.'),
  (-18, 2, 'Another banner already has this name.'),
  (-20, 2, 'Enter a name for the banner.'),
  (-21, 2, 'The banner flag does not exist.'),
  (-22, 2, 'Choose an existing banner type.'),
  (-23, 2, 'The banner does not exist.'),
  (-24, 2, 'The object does not exist.'),
  (-25, 2, 'The first day of the weight is not a valid date.'),
  (-26, 2, 'The last day of the weight is not a valid date.'),
  (-27, 2, 'The start time of the weight is not a valid time.'),
  (-28, 2, 'The end time of the weight is not a valid time.'),
  (-29, 2, 'This banner already has a weight on this order or campaign.'),
  (-30, 2, 'The banner weight was not found.'),
  (-31, 2, 'Enter a name for the page.'),
  (-32, 2, 'Another page already has this name.'),
  (-33, 2, 'Enter a code name for the page.'),
  (-34, 2, 'Another page already has this code name.'),
  (-35, 2, 'The master page does not exist.'),
  (-36, 2, 'The page category does not exist.'),
  (-37, 2, 'The page was not found.'),
  (-38, 2, 'The page does not exist.'),
  (-39, 2, 'The page position does not exist.'),
  (-40, 2, 'Enter a name for the zone.'),
  (-41, 2, 'Enter a code name for the zone.'),
  (-42, 2, 'Another zone already has this name.'),
  (-43, 2, 'Another zone already has this code name.'),
  (-44, 2, 'Master zones must be either on or off.'),
  (-45, 2, 'The zone was not found.'),
  (-46, 2, 'The Sunday capacity must not be negative.'),
  (-47, 2, 'The Monday capacity must not be negative.'),
  (-48, 2, 'The Tuesday capacity must not be negative.'),
  (-49, 2, 'The Wednesday capacity must not be negative.'),
  (-50, 2, 'The Thursday capacity must not be negative.'),
  (-51, 2, 'The Friday capacity must not be negative.'),
  (-52, 2, 'The Saturday capacity must not be negative.'),
  (-53, 2, 'This page already has a weekly capacity.'),
  (-54, 2, 'This page has no weekly capacity.'),
  (-55, 2, 'Enter an hour from 0 to 23.'),
  (-56, 2, 'The capacity must not be negative.'),
  (-57, 2, 'This page already has a capacity for this hour.'),
  (-58, 2, 'This page has no capacity for this hour.'),
  (-59, 2, 'Enter a name for the page position.'),
  (-60, 2, 'Another page position already has this name.'),
  (-61, 2, 'The width must not be negative.'),
  (-62, 2, 'The height must not be negative.'),
  (-63, 2, 'The page position was not found.'),
  (-64, 2, 'The banner type was not found.'),
  (-65, 2, 'Enter a name for the banner type.'),
  (-66, 2, 'Another banner type already has this name.'),
  (-67, 2, 'Enter a width of 0 or more.'),
  (-68, 2, 'Enter a height of 0 or more.'),
  (-69, 2, 'Enter a login name.'),
  (-70, 2, 'Another user already has this login name.'),
  (-71, 2, 'Enter a password.'),
  (-72, 2, 'The login name or password is not right, or the user no longer exists.'),
  (-73, 2, 'The built-in Administrator cannot be deleted.'),
  (-74, 2, 'Your browser does not accept cookies. Allow cookies and log on again.'),
  (-75, 2, 'Choose a user.'),
  (-76, 2, 'The permission could not be written.'),
  (-77, 2, 'The permission was not found.'),
  (-78, 2, 'The permission type does not exist.'),
  (-79, 2, 'The permissions of the built-in Administrator cannot be changed.'),
  (-80, 2, 'You do not have the right to do this.'),
  (-81, 2, 'Rebuilding the pages tree failed.'),
  (-82, 2, 'Rebuilding the campaign zones failed.'),
  (-83, 2, 'The ad server did not reload its data.'),
  (-84, 2, 'The quantity must not be negative.'),
  (-85, 2, 'Enter the HTML of the banner.'),
  (-86, 2, 'The weight must not be negative.'),
  (-87, 2, 'A page cannot be placed below itself or below one of its own sub-pages.');

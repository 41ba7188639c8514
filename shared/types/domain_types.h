// The kinds that the database's rows name by number and that every part of
// the system reads the same way: campaign types (campaigns.camp_type_id),
// object types (the object_type_id of statistics, banner weights and
// permissions) and statistics types (stat_type_id, and the bits of the
// StatType setting).
#ifndef VELMORA_SHARED_TYPES_DOMAIN_TYPES_H_
#define VELMORA_SHARED_TYPES_DOMAIN_TYPES_H_

#include <cstdint>

namespace velmora {

// Campaign types.
inline constexpr uint8_t qvCampTypeFixed = 10;   // a fixed number of deliveries over the whole run
inline constexpr uint8_t qvCampTypeDay = 20;     // a fixed number of deliveries per day
inline constexpr uint8_t qvCampTypeClicks = 30;  // a number of clicks over the whole run
inline constexpr uint8_t qvCampTypeImages = 35;  // a number of image loads over the whole run
inline constexpr uint8_t qvCampTypePerc = 40;    // a percentage of the zone's requests
inline constexpr uint8_t qvCampTypeFree = 50;    // served whenever nothing else is due; a new campaign's type

// Object types. Banner weights belong to a campaign or an order; the rights
// rows name everything, advertisers, orders or pages.
inline constexpr uint8_t qvObjectTypeAll = 0;
inline constexpr uint8_t qvObjectTypeZone = 1;
inline constexpr uint8_t qvObjectTypeCampaign = 2;
inline constexpr uint8_t qvObjectTypeOrder = 3;
inline constexpr uint8_t qvObjectTypeBanner = 4;
inline constexpr uint8_t qvObjectTypeAdvertiser = 5;
inline constexpr uint8_t qvObjectTypePage = 6;

// Statistics types: the period of a statistics row, and as bits of the
// StatType setting the periods written.
inline constexpr int32_t qvStatTypeDaily = 1;   // rows of the day, dated 00:00:00
inline constexpr int32_t qvStatTypeHourly = 2;  // rows of the hour, dated hh:00:00

}  // namespace velmora

#endif  // VELMORA_SHARED_TYPES_DOMAIN_TYPES_H_

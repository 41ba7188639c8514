#include "admin/advertising/weight_object_picker.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <future>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "admin/core/base/admin_codes.h"
#include "admin/core/base/option_rows.h"

namespace velmora {
namespace {

// Texts copied into blocks that never move, for a list read whole before
// it is sorted: its megabytes held in one string were copied, and fresh
// memory touched, at every doubling of the string.
class CKeptTexts {
 public:
  // The kept copy of `text`; it lives as long as this object.
  std::string_view Keep(std::string_view text) {
    if (text.empty()) return {};
    if (m_blockSize - m_blockUsed < text.size()) {
      m_blockSize = std::max(kBlockBytes, text.size());
      m_blocks.push_back(std::make_unique_for_overwrite<char[]>(m_blockSize));
      m_blockUsed = 0;
    }
    char* kept = m_blocks.back().get() + m_blockUsed;
    std::copy(text.begin(), text.end(), kept);
    m_blockUsed += text.size();
    m_bytes += text.size();
    return {kept, text.size()};
  }
  size_t Bytes() const { return m_bytes; }

 private:
  static constexpr size_t kBlockBytes = size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> m_blocks;
  size_t m_blockSize = 0;
  size_t m_blockUsed = 0;
  size_t m_bytes = 0;
};

// An option whose text is kept, or a text being ranked (see RankNames).
struct CObjectChoice {
  int32_t id;
  int32_t type;
  std::string_view text;
  uint64_t key = 0;  // see SetSortKeys
};

// The first 8 bytes of `text` as a number that orders as they do (a shorter
// text is padded with zero bytes, which order before any other).
uint64_t LeadingBytesKey(std::string_view text) {
  uint64_t key = 0;
  for (size_t i = 0; i < sizeof key; ++i) {
    key = key << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  }
  return key;
}

// Orders (type 3) before campaigns, each by its text (see SetSortKeys).
bool ChoiceBefore(const CObjectChoice& a, const CObjectChoice& b) {
  if (a.type != b.type) return a.type > b.type;
  if (a.key != b.key) return a.key < b.key;
  return a.text < b.text;
}

// Every text of a type begins with the type's name, on a large site often
// with more that they all share; each choice gets the 8 bytes after that
// shared start as its key, and most comparisons end on it without reading
// either text.
void SetSortKeys(std::vector<CObjectChoice>* choices) {
  struct CSharedStart {
    bool seen = false;
    std::string_view text;
  };
  std::array<CSharedStart, qvObjectTypeOrder + 1> starts;  // by type
  for (const CObjectChoice& choice : *choices) {
    CSharedStart& start = starts[choice.type];
    if (!start.seen) {
      start = {true, choice.text};
      continue;
    }
    const size_t most = std::min(start.text.size(), choice.text.size());
    const auto differ = std::mismatch(start.text.begin(), start.text.begin() + most, choice.text.begin());
    start.text = start.text.substr(0, differ.first - start.text.begin());
  }
  for (CObjectChoice& choice : *choices) {
    choice.key = LeadingBytesKey(choice.text.substr(starts[choice.type].text.size()));
  }
}

void SortChoices(std::vector<CObjectChoice>* choices) {
  SetSortKeys(choices);
  std::sort(choices->begin(), choices->end(), ChoiceBefore);
}

// Names by their row's id, for joining rows here. A table's ids are mostly
// consecutive: while they span no more than a few times their number, an id
// finds its name by its offset, with no hashing; wider spread ids are
// searched in order.
class CNamesById {
 public:
  using Entry = std::pair<int32_t, std::string_view>;

  void Add(int32_t id, std::string_view name) { m_entries.push_back({id, name}); }
  // Readies the lookup; called once, after the last Add.
  void Seal() {
    if (m_entries.empty()) return;
    if (!std::is_sorted(m_entries.begin(), m_entries.end(), ById)) {
      std::sort(m_entries.begin(), m_entries.end(), ById);
    }
    m_first = m_entries.front().first;
    const int64_t span = int64_t{m_entries.back().first} - m_first + 1;
    if (span > 4 * static_cast<int64_t>(m_entries.size()) + 1024) return;
    m_slots.assign(static_cast<size_t>(span), kNoSlot);
    for (size_t i = 0; i < m_entries.size(); ++i) m_slots[m_entries[i].first - m_first] = static_cast<int32_t>(i);
  }
  // Where `id`'s row is in Entries(); -1 when no row has it.
  int32_t IndexOf(int32_t id) const {
    if (!m_slots.empty()) {
      const int64_t offset = int64_t{id} - m_first;
      return offset < 0 || offset >= static_cast<int64_t>(m_slots.size()) ? kNoSlot : m_slots[offset];
    }
    const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), Entry(id, {}), ById);
    return found != m_entries.end() && found->first == id ? static_cast<int32_t>(found - m_entries.begin())
                                                           : kNoSlot;
  }
  // Every row, by id.
  const std::vector<Entry>& Entries() const { return m_entries; }

 private:
  static constexpr int32_t kNoSlot = -1;
  static bool ById(const Entry& a, const Entry& b) { return a.first < b.first; }
  std::vector<Entry> m_entries;
  std::vector<int32_t> m_slots;  // index into m_entries by id - m_first
  int64_t m_first = 0;
};

// The names of `sql`'s rows (id, name) by id, kept in `names`.
bool ReadNames(CAdoConnection& connection, const std::string& sql, const CDbParams& args, CKeptTexts* names,
               CNamesById* byId) {
  std::string scratch;
  const bool read = connection.ForEachRow(sql, args, [&](const std::vector<CDbValue>& row) {
    byId->Add(row[0].AsLong(), names->Keep(OptionText(row[1], &scratch)));
    return true;
  });
  byId->Seal();
  return read;
}

// `value`'s decimal text, as CAST(value AS TEXT) writes it.
std::string_view DecimalText(int32_t value, std::array<char, 12>* buffer) {
  const char* end = std::to_chars(buffer->data(), buffer->data() + buffer->size(), value).ptr;
  return {buffer->data(), static_cast<size_t>(end - buffer->data())};
}

// The drop-down's texts, as SortedObjectStatement builds them, in `text`.
void OrderText(std::string_view order, int32_t id, std::string* text) {
  std::array<char, 12> idText;
  *text = "Order | ";
  *text += order;
  *text += ", ";
  *text += DecimalText(id, &idText);
}

void CampaignText(std::string_view order, std::string_view zone, int32_t id, std::string* text) {
  std::array<char, 12> idText;
  *text = "Campaign | ";
  *text += order;
  *text += " - ";
  *text += zone;
  *text += ", ";
  *text += DecimalText(id, &idText);
}

// A campaign's text is "Campaign | " + order + " - " + zone + ", " + id.
// While no order's name followed by " - " is the start of another's, two
// texts with different orders are ordered by those names alone, whatever
// follows them; the same holds for zones followed by ", ". Campaigns are
// then sorted by their order's rank, their zone's and their id's text,
// with no text built until it is written.
//
// The ranks of a table's names, each followed by the same suffix, in the
// byte order of those texts; equal texts share a rank.
struct CNameRanks {
  std::vector<uint32_t> byEntry;  // by the entry's place in CNamesById::Entries()
  uint32_t count = 0;             // ranks are below it
};

// The ranks of `names` followed by `suffix`; false, with no ranks, when
// one such text is the start of a longer one.
bool RankNames(const CNamesById& names, std::string_view suffix, CNameRanks* ranks) {
  CKeptTexts texts;
  std::vector<CObjectChoice> sorted;
  sorted.reserve(names.Entries().size());
  std::string text;
  for (size_t i = 0; i < names.Entries().size(); ++i) {
    text.assign(names.Entries()[i].second);
    text += suffix;
    sorted.push_back({static_cast<int32_t>(i), qvObjectTypeOrder, texts.Keep(text)});
  }
  SortChoices(&sorted);
  ranks->byEntry.assign(sorted.size(), 0);
  uint32_t rank = 0;
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i].text != sorted[i - 1].text) {
      // Between a text and a longer one it starts, every text starts with
      // it too: the adjacent pairs show any such.
      if (sorted[i].text.starts_with(sorted[i - 1].text)) return false;
      ++rank;
    }
    ranks->byEntry[sorted[i].id] = rank;
  }
  ranks->count = rank + 1;
  return true;
}

// A campaign's text beside its order's and zone's names: "Campaign | ",
// " - ", ", " and the id.
constexpr size_t kCampaignTextBytesBesideNames = 11 + 3 + 2 + 8;

// A campaign where its text sorts (see RankNames).
struct CRankedCampaign {
  uint32_t orderRank;
  uint32_t zoneRank;
  int32_t id;
  int32_t orderIndex;  // in the orders' names
  int32_t zoneIndex;   // in the zones' names
};


bool IdTextBefore(const CRankedCampaign& a, const CRankedCampaign& b) {
  std::array<char, 12> textA;
  std::array<char, 12> textB;
  return DecimalText(a.id, &textA) < DecimalText(b.id, &textB);
}

// Orders `campaigns` by `rankOf` of each, keeping the order of those of one
// rank; ranks are below `ranks`.
template <class RankOf>
void SortByRank(std::vector<CRankedCampaign>* campaigns, uint32_t ranks, RankOf rankOf,
                std::vector<CRankedCampaign>* scratch) {
  std::vector<uint32_t> next(ranks + 1, 0);
  for (const CRankedCampaign& campaign : *campaigns) ++next[rankOf(campaign) + 1];
  for (uint32_t rank = 1; rank <= ranks; ++rank) next[rank] += next[rank - 1];
  scratch->resize(campaigns->size());
  for (const CRankedCampaign& campaign : *campaigns) (*scratch)[next[rankOf(campaign)]++] = campaign;
  campaigns->swap(*scratch);
}

// Orders `campaigns` as their texts: by order rank, zone rank and then the
// id's text. The ranks are counted, not compared (ranks of zones first,
// then, keeping that order, of orders); only the few campaigns of one order
// in one zone are compared.
void SortCampaigns(std::vector<CRankedCampaign>* campaigns, uint32_t orderRanks, uint32_t zoneRanks) {
  std::vector<CRankedCampaign> scratch;
  SortByRank(campaigns, zoneRanks, [](const CRankedCampaign& c) { return c.zoneRank; }, &scratch);
  SortByRank(campaigns, orderRanks, [](const CRankedCampaign& c) { return c.orderRank; }, &scratch);
  auto sameRanks = [](const CRankedCampaign& a, const CRankedCampaign& b) {
    return a.orderRank == b.orderRank && a.zoneRank == b.zoneRank;
  };
  for (auto first = campaigns->begin(); first != campaigns->end();) {
    auto last = std::find_if_not(first + 1, campaigns->end(),
                                 [&](const CRankedCampaign& c) { return sameRanks(*first, c); });
    if (last - first > 1) std::sort(first, last, IdTextBefore);
    first = last;
  }
}

// The drop-down's options in their order: the choices whose texts are kept
// (the orders, and the campaigns when they could not be ranked), then the
// ranked campaigns, whose texts are built as they are written.
class CObjectOptions {
 public:
  CObjectOptions(const std::vector<CObjectChoice>& kept, const std::vector<CRankedCampaign>& campaigns,
                 const CNamesById& orderNames, const CNamesById& zoneNames, CCurrentObject current)
      : m_kept(kept), m_campaigns(campaigns), m_orderNames(orderNames), m_zoneNames(zoneNames), m_current(current) {}

  size_t Count() const { return m_kept.size() + m_campaigns.size(); }

  // Writes the options from `first` to before `last` to `select`.
  void Write(size_t first, size_t last, CSelectList* select) const {
    std::string text;
    std::string value;
    for (size_t i = first; i < last; ++i) {
      if (i < m_kept.size()) {
        Add(m_kept[i].id, m_kept[i].type, m_kept[i].text, &value, select);
        continue;
      }
      const CRankedCampaign& campaign = m_campaigns[i - m_kept.size()];
      CampaignText(m_orderNames.Entries()[campaign.orderIndex].second,
                   m_zoneNames.Entries()[campaign.zoneIndex].second, campaign.id, &text);
      Add(campaign.id, qvObjectTypeCampaign, text, &value, select);
    }
  }

 private:
  // `value` is scratch room: the writer of each part has its own.
  void Add(int32_t id, int32_t type, std::string_view text, std::string* value, CSelectList* select) const {
    std::array<char, 12> idText;
    std::array<char, 12> typeText;
    *value = DecimalText(id, &idText);
    *value += '_';
    *value += DecimalText(type, &typeText);
    select->AddOption(*value, text, id == m_current.id && type == m_current.type);
  }

  const std::vector<CObjectChoice>& m_kept;
  const std::vector<CRankedCampaign>& m_campaigns;
  const CNamesById& m_orderNames;
  const CNamesById& m_zoneNames;
  CCurrentObject m_current;
};

// From this many options on, a long list is written in parts at once.
constexpr size_t kPartsApartFrom = 20000;
constexpr size_t kParts = 4;

// Writes `options` to `select`: a long list in parts, each but the first
// on a thread of its own, the first on this one.
void WriteOptions(const CObjectOptions& options, size_t textBytes, CSelectList* select) {
  const size_t count = options.Count();
  const size_t parts = count >= kPartsApartFrom ? kParts : 1;
  auto start = [&](size_t part) { return count * part / parts; };
  std::vector<std::future<CSelectList>> threadParts;  // parts 1, 2, ... in order
  for (size_t part = 1; part < parts; ++part) {
    try {
      threadParts.push_back(std::async(std::launch::async, [&options, first = start(part), last = start(part + 1),
                                                            bytes = textBytes / parts,
                                                            list = select->EmptyLike()]() mutable {
        list.Reserve(last - first, bytes);
        options.Write(first, last, &list);
        return std::move(list);
      }));
    } catch (const std::system_error&) {
      break;  // the parts no thread took are written here, last
    }
  }
  select->Reserve(count, textBytes);
  options.Write(0, start(1), select);
  for (std::future<CSelectList>& part : threadParts) select->AppendOptionsOf(part.get());
  options.Write(start(1 + threadParts.size()), count, select);
}

}  // namespace

std::string SortedObjectStatement(const CObjectConditions& visible) {
  return "SELECT order_id AS object_id, 3 AS object_type_id, "
         "'Order | ' || orders.order_name || ', ' || CAST(order_id AS TEXT) AS object_name FROM orders" +
         visible.orders +
         " UNION ALL SELECT camp_id AS object_id, 2 AS object_type_id, "
         "'Campaign | ' || orders.order_name || ' - ' || zones.zone_name || ', ' || CAST(camp_id AS TEXT) "
         "AS object_name FROM campaigns INNER JOIN orders ON orders.order_id=campaigns.order_id "
         "INNER JOIN zones ON zones.zone_id=campaigns.zone_id" +
         visible.campaigns + " ORDER BY 2 DESC, 3";
}

CDbParams ObjectStatementArgs(const CObjectConditions& visible) {
  CDbParams args = visible.orderArgs;
  args.insert(args.end(), visible.campaignArgs.begin(), visible.campaignArgs.end());
  return args;
}

bool ReadCampaignKeys(CAdoConnection& connection, const CObjectConditions& visible,
                      std::vector<CCampaignKeys>* campaigns) {
  return connection.ForEachRow("SELECT camp_id, order_id, zone_id FROM campaigns" + visible.campaigns,
                               visible.campaignArgs, [&](const std::vector<CDbValue>& row) {
                                 if (row[1].IsNull() || row[2].IsNull()) return true;
                                 campaigns->push_back({row[0].AsLong(), row[1].AsLong(), row[2].AsLong()});
                                 return true;
                               });
}

size_t AddObjectChoicesInByteOrder(CAdoConnection& connection, const CObjectConditions& visible,
                                   CSideQuery<std::vector<CCampaignKeys>>* sideCampaigns, CCurrentObject current,
                                   CSelectList* select) {
  // The orders and zones are read once each and joined to the campaigns
  // here: a statement joining them would seek both names for every campaign
  // and build every text, the most costly part of a large site's page.
  CKeptTexts names;
  CNamesById orderNames;
  CNamesById zoneNames;
  if (!ReadNames(connection, "SELECT order_id, order_name FROM orders" + visible.orders, visible.orderArgs, &names,
                 &orderNames) ||
      !ReadNames(connection, "SELECT zone_id, zone_name FROM zones" + visible.zones, visible.zoneArgs, &names,
                 &zoneNames)) {
    return 0;
  }
  // The orders' texts are kept and sorted, and the names ranked, while the
  // campaigns may still be read beside.
  CKeptTexts texts;
  std::vector<CObjectChoice> kept;
  std::string text;
  for (const auto& [orderId, orderName] : orderNames.Entries()) {
    OrderText(orderName, orderId, &text);
    kept.push_back({orderId, qvObjectTypeOrder, texts.Keep(text)});
  }
  SortChoices(&kept);
  CNameRanks orderRanks;
  CNameRanks zoneRanks;
  const bool ranked = RankNames(orderNames, " - ", &orderRanks) && RankNames(zoneNames, ", ", &zoneRanks);
  std::vector<CCampaignKeys> campaigns;
  if (!sideCampaigns->Take(&campaigns) && !ReadCampaignKeys(connection, visible, &campaigns)) return 0;
  // As in the join, a campaign whose order or zone has no row is left out.
  std::vector<CRankedCampaign> rankedCampaigns;
  rankedCampaigns.reserve(ranked ? campaigns.size() : 0);
  size_t rankedTextBytes = 0;  // the ranked campaigns' texts, built as they are written
  for (const CCampaignKeys& campaign : campaigns) {
    const int32_t order = orderNames.IndexOf(campaign.orderId);
    const int32_t zone = zoneNames.IndexOf(campaign.zoneId);
    if (order < 0 || zone < 0) continue;
    const std::string_view orderName = orderNames.Entries()[order].second;
    const std::string_view zoneName = zoneNames.Entries()[zone].second;
    if (ranked) {
      rankedCampaigns.push_back(
          {orderRanks.byEntry[order], zoneRanks.byEntry[zone], campaign.campaignId, order, zone});
      rankedTextBytes += orderName.size() + zoneName.size() + kCampaignTextBytesBesideNames;
      continue;
    }
    CampaignText(orderName, zoneName, campaign.campaignId, &text);
    kept.push_back({campaign.campaignId, qvObjectTypeCampaign, texts.Keep(text)});
  }
  if (ranked) {
    SortCampaigns(&rankedCampaigns, orderRanks.count, zoneRanks.count);
  } else {
    SortChoices(&kept);
  }
  const CObjectOptions options(kept, rankedCampaigns, orderNames, zoneNames, current);
  WriteOptions(options, texts.Bytes() + rankedTextBytes, select);
  return options.Count();
}

}  // namespace velmora

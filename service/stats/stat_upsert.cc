#include "service/stats/stat_upsert.h"

#include <charconv>
#include <initializer_list>
#include <string>
#include <utility>

namespace velmora {

namespace {

// The count columns of one kind.
struct CCountColumns {
  const char* stats;
  const char* details;
};

const CCountColumns& ColumnsOf(StatKind kind) {
  static const CCountColumns kColumns[] = {
      {"stat_page_count", "stat_detail_page_count"},
      {"stat_image_count", "stat_detail_image_count"},
      {"stat_click_count", "stat_detail_click_count"},
  };
  return kColumns[static_cast<int>(kind)];
}

void AppendNumber(int32_t value, std::string* text) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
  text->append(digits, end);
}

// The text of a period's start, as both databases store it.
std::string PeriodText(const CStatPeriod& period) { return CDbValue(period.start).AsText(); }

// --- The server database: one array per column -------------------------------

// The periods as two arrays: the stat types, the starts.
void AppendPeriodArrays(const std::vector<CStatPeriod>& periods, CDbParams* args) {
  std::string types = "{", starts = "{";
  for (const CStatPeriod& period : periods) {
    if (types.size() > 1) {
      types += ',';
      starts += ',';
    }
    AppendNumber(period.statTypeId, &types);
    starts += "\"" + PeriodText(period) + "\"";
  }
  args->emplace_back(types + "}");
  args->emplace_back(starts + "}");
}

// Integer columns of rows, each as the text of an array ("{5,7,9}").
class CArrayColumns {
 public:
  explicit CArrayColumns(size_t columns) : m_texts(columns, "{") {}
  void AddRow(std::initializer_list<int32_t> values) {
    auto text = m_texts.begin();
    for (const int32_t value : values) {
      if (text->size() > 1) text->push_back(',');
      AppendNumber(value, &*text);
      ++text;
    }
  }
  // The arrays, then those of `periods`: the statement's arguments.
  CDbParams Args(const std::vector<CStatPeriod>& periods) {
    CDbParams args;
    for (std::string& text : m_texts) args.emplace_back(std::move(text) + "}");
    AppendPeriodArrays(periods, &args);
    return args;
  }

 private:
  std::vector<std::string> m_texts;
};

std::string PgStatsStatement(const char* column) {
  const std::string c = column;
  return "INSERT INTO stats AS s (object_id, object_type_id, stat_type_id, stat_dt, " + c +
         ", write_dt) "
         "SELECT o.object_id, o.object_type_id, p.stat_type_id, p.stat_dt, o.n, LOCALTIMESTAMP(0) "
         "FROM unnest(?::smallint[], ?::integer[], ?::integer[]) AS o(object_type_id, object_id, n) "
         "CROSS JOIN unnest(?::smallint[], ?::timestamp[]) AS p(stat_type_id, stat_dt) "
         "ON CONFLICT (object_id, object_type_id, stat_type_id, stat_dt) DO UPDATE SET " +
         c + " = s." + c + " + EXCLUDED." + c + ", write_dt = EXCLUDED.write_dt";
}

std::string PgDetailsStatement(const char* column) {
  const std::string c = column;
  return "INSERT INTO stat_details AS s (zone_id, camp_id, order_id, banner_id, stat_type_id, "
         "stat_detail_dt, " + c + ", write_dt) "
         "SELECT d.zone_id, d.camp_id, d.order_id, d.banner_id, p.stat_type_id, p.stat_dt, d.n, "
         "LOCALTIMESTAMP(0) "
         "FROM unnest(?::integer[], ?::integer[], ?::integer[], ?::integer[], ?::integer[]) "
         "AS d(zone_id, camp_id, order_id, banner_id, n) "
         "CROSS JOIN unnest(?::smallint[], ?::timestamp[]) AS p(stat_type_id, stat_dt) "
         "ON CONFLICT (zone_id, camp_id, order_id, banner_id, stat_type_id, stat_detail_dt) "
         "DO UPDATE SET " + c + " = s." + c + " + EXCLUDED." + c + ", write_dt = EXCLUDED.write_dt";
}

// --- The database file: one JSON array of rows ---------------------------------

// The periods as one JSON array of [stat type, start].
std::string PeriodJson(const std::vector<CStatPeriod>& periods) {
  std::string text = "[";
  for (const CStatPeriod& period : periods) {
    if (text.size() > 1) text += ',';
    text += "[";
    AppendNumber(period.statTypeId, &text);
    text += ",\"" + PeriodText(period) + "\"]";
  }
  return text + "]";
}

// Rows of integers as the text of a JSON array of arrays ("[[1,5,3],[1,7,3]]").
class CJsonRows {
 public:
  void AddRow(std::initializer_list<int32_t> values) {
    m_text += m_text.size() > 1 ? ",[" : "[";
    bool first = true;
    for (const int32_t value : values) {
      if (!first) m_text += ',';
      AppendNumber(value, &m_text);
      first = false;
    }
    m_text += ']';
  }
  // The rows, then the periods: the statement's arguments.
  CDbParams Args(const std::vector<CStatPeriod>& periods) {
    return {std::move(m_text) + "]", PeriodJson(periods)};
  }

 private:
  std::string m_text = "[";
};

// The rows and the periods are read out of their JSON once each, into
// tables of the statement (MATERIALIZED), rather than once for every pair
// of a row and a period. "WHERE true" tells SQLite's parser that ON CONFLICT
// begins the upsert and does not belong to the join.
constexpr const char* kSqlitePeriods =
    "p AS MATERIALIZED (SELECT value ->> 0 AS stat_type_id, value ->> 1 AS stat_dt FROM json_each(?)) ";

std::string SqliteStatsStatement(const char* column) {
  const std::string c = column;
  return "WITH o AS MATERIALIZED (SELECT value ->> 0 AS object_type_id, value ->> 1 AS object_id, "
         "value ->> 2 AS n FROM json_each(?)), " + std::string(kSqlitePeriods) +
         "INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, " + c + ") "
         "SELECT o.object_id, o.object_type_id, p.stat_type_id, p.stat_dt, o.n FROM o, p WHERE true "
         "ON CONFLICT (object_id, object_type_id, stat_type_id, stat_dt) DO UPDATE SET " + c +
         " = " + c + " + excluded." + c + ", write_dt = datetime('now', 'localtime')";
}

std::string SqliteDetailsStatement(const char* column) {
  const std::string c = column;
  return "WITH d AS MATERIALIZED (SELECT value ->> 0 AS zone_id, value ->> 1 AS camp_id, "
         "value ->> 2 AS order_id, value ->> 3 AS banner_id, value ->> 4 AS n FROM json_each(?)), " +
         std::string(kSqlitePeriods) +
         "INSERT INTO stat_details (zone_id, camp_id, order_id, banner_id, stat_type_id, "
         "stat_detail_dt, " + c + ") "
         "SELECT d.zone_id, d.camp_id, d.order_id, d.banner_id, p.stat_type_id, p.stat_dt, d.n "
         "FROM d, p WHERE true "
         "ON CONFLICT (zone_id, camp_id, order_id, banner_id, stat_type_id, stat_detail_dt) "
         "DO UPDATE SET " + c + " = " + c + " + excluded." + c +
         ", write_dt = datetime('now', 'localtime')";
}

// --- Either database ------------------------------------------------------------

// `Rows` is CArrayColumns or CJsonRows.
template <typename Rows>
CDbParams ObjectArgs(const CStatTotals& totals, const std::vector<CStatPeriod>& periods, Rows rows) {
  for (const CObjectTotal& total : totals.objects) {
    rows.AddRow({total.objectTypeId, total.objectId, total.count});
  }
  return rows.Args(periods);
}

template <typename Rows>
CDbParams DetailArgs(const CStatTotals& totals, const std::vector<CStatPeriod>& periods, Rows rows) {
  for (const CDetailTotal& total : totals.details) {
    rows.AddRow({total.key.lZoneId, total.key.lCampId, total.key.lOrderId, total.key.lBannerId,
                 total.count});
  }
  return rows.Args(periods);
}

}  // namespace

bool AddStatTotals(CAdoConnection& connection, const CStatTotals& totals, StatKind kind,
                   const std::vector<CStatPeriod>& periods) {
  if (periods.empty()) return true;
  const CCountColumns& columns = ColumnsOf(kind);
  const bool server = connection.GetDbKind() == DB_KIND_POSTGRESQL;
  if (!totals.objects.empty()) {
    const std::string sql =
        server ? PgStatsStatement(columns.stats) : SqliteStatsStatement(columns.stats);
    const CDbParams args = server ? ObjectArgs(totals, periods, CArrayColumns(3))
                                  : ObjectArgs(totals, periods, CJsonRows());
    if (!connection.Execute(sql, args, nullptr)) return false;
  }
  if (!totals.details.empty()) {
    const std::string sql =
        server ? PgDetailsStatement(columns.details) : SqliteDetailsStatement(columns.details);
    const CDbParams args = server ? DetailArgs(totals, periods, CArrayColumns(5))
                                  : DetailArgs(totals, periods, CJsonRows());
    if (!connection.Execute(sql, args, nullptr)) return false;
  }
  return true;
}

}  // namespace velmora

/*
 * Turns the outcome of an import, or a list of duplicates, into the texts a confirmation dialog
 * shows. A static factory fills the form, count, sorted names and counters once; the const methods
 * then derive the caption, prompt, table rows and closing lines from them. The form picks the
 * wording, while the rows and the skipped line depend on the counters alone.
 */
#include "exchange/ImportSummaryModel.h"

#include <algorithm>

#include "items/Record.h"

namespace {

std::wstring Format(const wchar_t* before, std::size_t count, const wchar_t* after)
{
    return before + std::to_wstring(count) + after;
}

} // namespace

ImportSummaryModel ImportSummaryModel::ForRecords(Form form, const std::vector<const CRecord*>& records)
{
    ImportSummaryModel model;
    model.m_form = form;
    // The count is taken from the whole list, null entries included, so it can exceed the number
    // of names: three pointers with one null give a count of 3 and two names.
    model.m_count = records.size();
    for (const CRecord* record : records)
        if (record != nullptr)
            model.m_names.push_back(record->GetFieldDisplayText(0, false));
    // Plain wstring order compares character codes, so capitals come before small letters whatever
    // the language.
    std::sort(model.m_names.begin(), model.m_names.end());
    return model;
}

ImportSummaryModel ImportSummaryModel::ForArchive(const std::map<std::string, int>& counts,
                                                  const std::vector<std::wstring>& names)
{
    ImportSummaryModel model;
    model.m_form = Form::ArchiveSummary;
    model.m_counts = counts;
    model.m_names = names;
    model.m_count = names.size();
    std::sort(model.m_names.begin(), model.m_names.end());
    return model;
}

ImportSummaryModel ImportSummaryModel::ForItemsImported(const std::vector<std::wstring>& names)
{
    // Borrows the archive factory for its copying, counting and sorting, then replaces the form.
    // The empty counters leave the cells of Rows() blank and SkippedLine() empty.
    ImportSummaryModel model = ForArchive({}, names);
    model.m_form = Form::ItemsImported;
    return model;
}

std::wstring ImportSummaryModel::Caption() const
{
    return m_form == Form::Duplicates ? L"Duplicate Records" : L"Import Summary";
}

std::wstring ImportSummaryModel::Prompt() const
{
    switch (m_form) {
    case Form::Duplicates:
        return Format(L"", m_count, L" duplicate item(s) found. Do you want to delete these item(s)?");
    case Form::ItemsImported:
        return Format(L"", m_count, L" item(s) were imported.");
    case Form::ArchiveSummary:
        // Leaves the switch for the fixed sentence below, which has no count; RecordsLine gives
        // that separately.
        break;
    }
    return L"The following items have been imported successfully.";
}

std::vector<ImportSummaryModel::Row> ImportSummaryModel::Rows() const
{
    // Each prefix is joined with a column name to make the counter's key, so "rec" and "AddCount"
    // look up "recAddCount". These spellings must match the keys the import fills in, or the cell
    // stays blank.
    static const std::pair<const wchar_t*, const char*> kinds[] = {{L"Records", "rec"},
                                                                   {L"Attachments", "att"},
                                                                   {L"Categories", "cat"},
                                                                   {L"Types", "type"},
                                                                   {L"User Icons", "icon"}};
    static const char* const columns[] = {"InputCount", "AddCount", "UpdateCount"};
    std::vector<Row> rows;
    for (const auto& [item, prefix] : kinds) {
        Row row{item, {}};
        // The bound of 3 matches both the columns array and Row::cells. A counter that is present
        // but zero shows "0"; one that is absent leaves its cell empty.
        for (std::size_t c = 0; c < 3; ++c)
            if (const auto it = m_counts.find(std::string(prefix) + columns[c]); it != m_counts.end())
                row.cells[c] = std::to_wstring(it->second);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::wstring ImportSummaryModel::RecordsLine() const
{
    // Uses the number of names given to the factory, not the "recAddCount" counter, so the two can
    // differ.
    return Format(L"", m_count, L" record(s) were imported.");
}

std::wstring ImportSummaryModel::SkippedLine() const
{
    const auto it = m_counts.find("skippedCount");
    // Zero and negative counts end here, which also keeps the conversion to size_t below from
    // turning a negative number into a huge one.
    if (it == m_counts.end() || it->second <= 0)
        return {};
    return Format(L"", std::size_t(it->second), L" damaged item(s) were skipped.");
}

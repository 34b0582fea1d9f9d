#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

class CRecord;

// What the confirmation dialog shows in its three forms: the duplicates to
// delete (Yes/No), the records a text import added, and the summary of an
// archive import.
class ImportSummaryModel {
public:
    enum class Form { Duplicates, ItemsImported, ArchiveSummary };

    // Duplicates or the records a text import added; a missing record counts
    // in the prompt but lists nothing.
    static ImportSummaryModel ForRecords(Form form, const std::vector<const CRecord*>& records);
    // The descriptions of the records a text import added.
    static ImportSummaryModel ForItemsImported(const std::vector<std::wstring>& names);
    static ImportSummaryModel ForArchive(const std::map<std::string, int>& counts,
                                         const std::vector<std::wstring>& names);

    Form GetForm() const { return m_form; }
    std::wstring Caption() const;
    std::wstring Prompt() const;
    // Yes and No for duplicates; a single "OK" (the No button) otherwise.
    bool ShowsYes() const { return m_form == Form::Duplicates; }
    std::wstring NoButtonText() const { return m_form == Form::Duplicates ? L"No" : L"OK"; }
    // The names of the list, sorted as the list keeps them.
    const std::vector<std::wstring>& Names() const { return m_names; }

    // Archive summary: the rows Records, Attachments, Categories, Types,
    // User Icons, each with its Input, Added and Updated cells (empty for a
    // counter the import did not give), and the line under the table.
    struct Row {
        std::wstring item;
        std::array<std::wstring, 3> cells;
    };
    std::vector<Row> Rows() const;
    std::wstring RecordsLine() const;
    // Told only when damaged lines were passed over.
    std::wstring SkippedLine() const;

private:
    Form m_form = Form::Duplicates;
    std::size_t m_count = 0;
    std::vector<std::wstring> m_names;
    std::map<std::string, int> m_counts;
};

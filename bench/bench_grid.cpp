// The list grid over 5000 rows: filling it from a list of nodes, refreshing one changed row,
// and a refill that finds one row changed, against filling a plain QTableWidget with the
// same texts in the same run (both shown offscreen and painted). Usage: bench_grid [--rows N]
#include "core/Data.h"
#include "ui/VDI_DataGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
constexpr int Columns = 6;

// texts must hold one entry per column, as GetCellText indexes it directly.
struct BenchRow : TData {
    std::vector<std::string> texts;
    std::string GetCellText(int column) const override { return texts[size_t(column)]; }
};

struct BenchList : TData {
    BenchList() { ColumnCount = Columns; }
    ColumnHeader GetColumnHeader(int column) const override {
        return {"Column " + std::to_string(column), 120, column > 0};
    }
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Best of several runs of work followed by a paint of the widget.
template <class Work> double Best(QWidget& widget, int runs, Work work) {
    // The minimum is kept because disturbances from the rest of the machine only add time. The
    // start value is above any real run, so the first run always replaces it.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work(i);
        // repaint paints at once, and processEvents then delivers what the work posted for later,
        // so deferred updates are charged to the run that caused them.
        widget.repaint();
        QApplication::processEvents();
        best = std::min(best, Ms(Clock::now() - start));
    }
    return best;
}
} // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which chooses its platform plugin when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rows = 4999;
    // The count must be at least 201, because nodes[100] and nodes[200] are changed below. A
    // trailing --rows without a value is ignored.
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--rows")) rows = std::atoi(argv[i + 1]);

    BenchList list;
    std::vector<BenchRow*> nodes;
    for (int r = 0; r < rows; ++r) {
        auto* row = new BenchRow;
        row->texts = {"file number " + std::to_string(r) + ".mp3",
                      std::to_string(r * 1024) + " Bytes",
                      std::to_string(r % 100) + " %",
                      "1.5 MB/h",
                      std::to_string(r % 7),
                      "21-12-2026 08:00"};
        list.AddChild(row);
        // Keeps the rows by number, so that later steps reach one without walking the list.
        nodes.push_back(row);
    }

    tVdDataGrid grid;
    grid.resize(1000, 700);
    grid.show();
    TData empty;
    const double fill = Best(grid, 5, [&](int) {
        // Emptying the grid first makes each run a full fill and not a refill over the same rows.
        grid.Fill(&empty);
        grid.Fill(&list);
    });
    const double refreshRow = Best(grid, 20, [&](int i) {
        nodes[100]->texts[2] = std::to_string(i) + " %";
        grid.RefreshRowsOf(nodes[100]);
    });
    const double refillOneChanged = Best(grid, 20, [&](int i) {
        nodes[200]->texts[2] = std::to_string(i) + " %";
        // No empty list comes between here, so the grid meets the rows that it already shows.
        grid.Fill(&list);
    });

    QTableWidget table;
    table.resize(1000, 700);
    table.verticalHeader()->hide();
    table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    table.show();
    const double plain = Best(table, 5, [&](int) {
        table.clear();
        // Dropping all rows makes each run build the table from nothing, as the empty list does
        // for the grid.
        table.setRowCount(0);
        table.setColumnCount(Columns);
        QStringList headers;
        for (int c = 0; c < Columns; ++c)
            headers << QString::fromStdString(list.GetColumnHeader(c).caption);
        table.setHorizontalHeaderLabels(headers);
        table.setRowCount(rows);
        // The table takes ownership of the items and deletes them at the next clear.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < Columns; ++c)
                table.setItem(
                    r, c,
                    new QTableWidgetItem(QString::fromStdString(nodes[size_t(r)]->GetCellText(c))));
    });

    std::printf("rows: %d rows\n", rows);
    std::printf("grid fill: %.2f ms\n", fill);
    std::printf("grid refresh of one row: %.3f ms\n", refreshRow);
    std::printf("grid refill with one row changed: %.2f ms\n", refillOneChanged);
    std::printf("QTableWidget fill: %.2f ms\n", plain);
    // A ratio of times, so lower is better: 30 ms for the grid against 20 ms for the table gives
    // 1.50.
    std::printf("ratio: %.2f (goal 1.5)\n", fill / plain);
    return 0;
}

/*
 * Prints the results of a suite run as a table on standard output, keeps running totals and, when
 * a CSV stream is open, writes the same rows there. The caller's EpdReport carries all state
 * between calls: opening resets it, each added result updates the totals before its row is
 * printed, and the end turns the totals into averages and closes the stream. A null csv means
 * table only. Failures to create or write the CSV file are fatal.
 */
#include "epd/epd_report.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/util.h"

void epd_report_open(EpdReport* report, int id_width, bool points_column, const char* csv_path) {
    *report = {};
    report->id_width = id_width;
    report->points_column = points_column;
    // Only the pointer is kept, and later error messages print it, so the path must stay valid
    // until epd_report_end.
    report->csv_path = csv_path;
    if (csv_path == nullptr) return;
    report->csv = fopen(csv_path, "w");
    if (report->csv == nullptr) {
        my_fatal_error("epd_test(): can't create CSV file \"%s\": %s\n", csv_path, strerror(errno));
    }
    fputs("id,solved,points,move,depth,time,nodes,score,pv\n", report->csv);
}

void epd_report_header(const EpdReport* report) {
    // The widths here mirror the formats in epd_report_add: " pts" fills the four characters of "
    // %3d". Change both together.
    printf("%-*s S  sum   of%s -  d   time     nodes  score pv\n", report->id_width, "id",
           report->points_column ? " pts" : "");
}

// Writes a field of the CSV file: as it is, or, when it holds a comma, a
// double quote or a line end, between double quotes with its own doubled.
static void epd_csv_field(FILE* csv, const char* text, size_t length) {
    bool quote = false;
    for (size_t i = 0; i < length; i++) {
        char c = text[i];
        if (c == ',' || c == '"' || c == '\r' || c == '\n') quote = true;
    }
    if (!quote) {
        fwrite(text, 1, length, csv);
        return;
    }
    fputc('"', csv);
    for (size_t i = 0; i < length; i++) {
        // Doubling keeps an inner quote from ending the field: a "b", c is written as "a ""b"",
        // c".
        if (text[i] == '"') fputc('"', csv);
        fputc(text[i], csv);
    }
    fputc('"', csv);
}

static void epd_csv_row(EpdReport* report, const EpdResult* result) {
    FILE* csv = report->csv;
    // The id's own quotes are the EPD file's, not part of the name.
    const char* id = result->id;
    size_t id_length = strlen(id);
    // The length test keeps a lone double quote from counting as both the opening and the closing
    // one.
    if (id_length >= 2 && id[0] == '"' && id[id_length - 1] == '"') {
        id++;
        id_length -= 2;
    }
    epd_csv_field(csv, id, id_length);
    fprintf(csv, ",%d,", result->solved ? 1 : 0);
    // Without points the field stays empty, which keeps the columns aligned and differs from a
    // scored 0.
    if (result->has_points) fprintf(csv, "%d", result->points);
    fputc(',', csv);
    epd_csv_field(csv, result->move, strlen(result->move));
    fprintf(csv, ",%d,%.2f,%lld,%.2f,", result->depth, result->time,
            static_cast<long long>(result->nodes), result->score / 100.0);
    epd_csv_field(csv, result->pv, strlen(result->pv));
    fputc('\n', csv);
    // Flushing brings a write error out at this row; ferror also catches one left by the earlier
    // writes of the row.
    if (fflush(csv) != 0 || ferror(csv)) {
        my_fatal_error("epd_test(): can't write CSV file \"%s\": %s\n", report->csv_path,
                       strerror(errno));
    }
}

void epd_report_add(EpdReport* report, const EpdResult* result) {
    report->position_nb++;
    // Depth, time and nodes are summed for solved positions only, while the points below also
    // count unsolved ones.
    if (result->solved) {
        report->solved_nb++;
        report->depth_sum += result->depth;
        report->time_sum += result->time;
        report->nodes_sum += double(result->nodes);
    }
    if (result->has_points) {
        report->points_sum += result->points;
        report->points_max += result->max_points;
    }

    printf("%-*s %d %4d %4d", report->id_width, result->id, result->solved ? 1 : 0,
           report->solved_nb, report->position_nb);
    if (report->points_column) {
        if (result->has_points) {
            printf(" %3d", result->points);
        } else {
            printf("   -");
        }
    }
    printf(" - %2d %6.2f %9lld %+6.2f %s\n", result->depth, result->time,
           static_cast<long long>(result->nodes), result->score / 100.0, result->pv);
    fflush(stdout);
    if (report->csv != nullptr) epd_csv_row(report, result);
}

void epd_report_end(EpdReport* report, double seconds) {
    int solved = report->solved_nb;
    int positions = report->position_nb;
    printf("%d/%d", solved, positions);
    // The averages divide by the solved count, so they are left out when it is zero.
    if (solved > 0) {
        printf(" - %.1f %.2f %.0f", report->depth_sum / solved, report->time_sum / solved,
               report->nodes_sum / solved);
    }
    printf("\n");
    printf("solved %d of %d positions (%.1f%%)", solved, positions,
           positions > 0 ? 100.0 * solved / positions : 0.0);
    if (report->points_column) {
        printf(", points %lld of %lld", static_cast<long long>(report->points_sum),
               static_cast<long long>(report->points_max));
    }
    printf(", total time %.1f s\n", seconds);
    fflush(stdout);

    if (report->csv != nullptr) {
        // Closing can still write buffered text, such as the header of a run without rows, so its
        // result is checked too.
        if (fclose(report->csv) != 0) {
            my_fatal_error("epd_test(): can't write CSV file \"%s\": %s\n", report->csv_path,
                           strerror(errno));
        }
        report->csv = nullptr;
    }
}

void epd_result_clear(EpdResult* result) {
    my_str_clear(&result->id);
    my_str_clear(&result->move);
    my_str_clear(&result->pv);
    result->done = false;
}

// The plain-loop program that the whole-run benchmark starts beside the
// table-run program, to compare whole processes: it computes the 45
// weighted tables in their three planes from the fixed-column file, or with
// --data writes the codes and weights as fixed binary records (with
// --data-lines the same, each line found by its line feed); with --survey
// the same tables over the survey jobs' one-card records, with --mentions
// those of the mention columns job over them; with no argument
// it only starts and ends.  With --survey-statistics the survey tables and
// ten tables of the ages by each answer with their statistics.
// Usage: plain_tables [--data | --data-lines | --survey | --survey-statistics |
//                      --mentions] data-file [output]
#include <cstdio>
#include <cstring>

#include "vq/run/bench/PlainLoops.h"

int main(int argc, char** argv) {
    if (argc > 3 && std::strcmp(argv[1], "--data") == 0) {
        std::printf("%.3f\n", plain::PlainDataStage(argv[2], argv[3]));
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "--survey") == 0) {
        std::printf("%.1f\n", plain::PlainSurveyTables(argv[2]));
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "--survey-statistics") == 0) {
        std::printf("%.1f\n", plain::PlainSurveyStatistics(argv[2]));
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "--mentions") == 0) {
        std::printf("%.1f\n", plain::PlainMentionTables(argv[2]));
        return 0;
    }
    if (argc > 3 && std::strcmp(argv[1], "--data-lines") == 0) {
        std::printf("%.3f\n", plain::PlainDataStageLines(argv[2], argv[3]));
        return 0;
    }
    if (argc > 1)
        std::printf("%.1f\n", plain::PlainTables<3>(argv[1]));
    return 0;
}

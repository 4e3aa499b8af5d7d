// The block decoder against the byte-at-a-time expander on one stream, in one
// process: the processor time of each (best of RUNS, the two alternated), as
// output rates. Both take the CRC-32 as the bootstrapper does when a setup
// carries its integrity record, and both write to /dev/null through the C
// library; the CRCs must agree.
//
// Usage: decoder_rate STREAM [RUNS]
// Prints: expanded-bytes old-seconds new-seconds
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "container/bit_reader.h"
#include "container/image_decoder.h"
#include "container/lzss_expand.h"

static double ProcessSeconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

static int WriteTo(void* context, const unsigned char* bytes, size_t count) {
    return std::fwrite(bytes, 1, count, static_cast<std::FILE*>(context)) == count;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: decoder_rate STREAM [RUNS]\n");
        return 2;
    }
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::FILE* sinkFile = std::fopen("/dev/null", "wb");
    double bestOld = 1e30, bestNew = 1e30;
    unsigned long long size = 0;
    for (int i = 0; i < runs; ++i) {
        std::FILE* in = std::fopen(argv[1], "rb");
        BitReader* reader = CreateBitReader(in);
        ExpansionCheck check;
        check.limit = 0xFFFFFFFFu;
        double start = ProcessSeconds();
        ExpandLzssChecked(reader, sinkFile, &check);
        std::fflush(sinkFile);
        double old = ProcessSeconds() - start;
        ReleaseBitReader(reader);
        std::fclose(in);

        in = std::fopen(argv[1], "rb");
        OutputSink sink = {&WriteTo, sinkFile};
        start = ProcessSeconds();
        ImageRun run = DecodeImage(in, kNoLimit, &sink);
        std::fflush(sinkFile);
        double fresh = ProcessSeconds() - start;
        std::fclose(in);

        if (run.produced != check.produced || run.crc32 != check.crc32) {
            std::fprintf(stderr, "decoder_rate: the decoders disagree on %s\n", argv[1]);
            return 1;
        }
        size = run.produced;
        bestOld = old < bestOld ? old : bestOld;
        bestNew = fresh < bestNew ? fresh : bestNew;
    }
    std::printf("%llu %.6f %.6f\n", size, bestOld, bestNew);
    return 0;
}

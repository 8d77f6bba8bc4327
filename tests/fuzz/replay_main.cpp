// The fuzz target without the fuzzer: every seed (the forms of every row
// of the tree's listing) and every kept input (tests/fuzz/corpus: what the
// fuzzer found, kept so it stays mended) goes through it once. tools/test
// runs it in every preset; tools/fuzz uses it to write the fuzzer's seeds
// and dictionary.
//
//     fuzz_scpi_replay --inventory LISTING [FILE|DIR]...
//     fuzz_scpi_replay --inventory LISTING --write-seeds DIR --write-dict FILE
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::string> readLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// The forms of one header, each behind the byte that chooses how it
// arrives: in reads of 128 bytes, and of one byte for the first form.
std::vector<std::string> formsOf(const std::string& header)
{
    const std::string texts[] = {
        header + "?\n",        header + "\n",          header + " 1\n",        header + " ON\n",
        header + " MIN\n",     header + "? MAX\n",     header + " \"A;B#15\"\n", header + " #15hello\n",
        header + " 1,2,3\n",   ":" + header + "?;*OPC?;" + header + "?\n",
    };
    std::vector<std::string> forms;
    for (const std::string& text : texts)
        forms.push_back(char(0x7f) + text);
    forms.push_back(char(0x00) + texts[0]);
    return forms;
}

// The keywords of a header in both forms ("DIAGnostic" gives "DIAG" and
// "DIAGNOSTIC").
void keywordsOf(const std::string& header, std::set<std::string>& words)
{
    std::stringstream in(header);
    for (std::string node; std::getline(in, node, ':');) {
        std::string shortForm, longForm;
        for (char c : node) {
            if (!(c >= 'a' && c <= 'z') && longForm.size() == shortForm.size())
                shortForm += c;
            longForm += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        for (const std::string& w : {shortForm, longForm})
            if (!w.empty())
                words.insert(w);
    }
}

int run(const std::string& input)
{
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

int runPath(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode)) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        run(bytes.str());
        return 1;
    }
    int count = 0;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                count += runPath(path + "/" + e->d_name);
        closedir(dir);
    }
    return count;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> headers, paths;
    std::string seedsDir, dictFile;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--inventory" && i + 1 < argc) {
            for (const std::string& h : readLines(argv[++i]))
                headers.push_back(h);
        } else if (arg == "--write-seeds" && i + 1 < argc) {
            seedsDir = argv[++i];
        } else if (arg == "--write-dict" && i + 1 < argc) {
            dictFile = argv[++i];
        } else {
            paths.push_back(arg);
        }
    }
    if (!seedsDir.empty() || !dictFile.empty()) {
        int n = 0;
        std::set<std::string> words;
        for (const std::string& h : headers) {
            keywordsOf(h, words);
            for (const std::string& form : formsOf(h)) {
                if (seedsDir.empty())
                    continue;
                std::ofstream out(seedsDir + "/seed-" + std::to_string(n++), std::ios::binary);
                out << form;
            }
        }
        if (!dictFile.empty()) {
            std::ofstream dict(dictFile);
            for (const std::string& w : words)
                dict << "\"" << w << "\"\n";
            for (const char* extra : {"?", ";", ":", ",", "\\x0A", "\\\"", "#", "MIN", "MAX", "ON", "OFF", "INF"})
                dict << "\"" << extra << "\"\n";
        }
        printf("%d seeds, %zu dictionary words\n", n, words.size());
        return 0;
    }
    int count = 0;
    for (const std::string& h : headers)
        for (const std::string& form : formsOf(h)) {
            run(form);
            count++;
        }
    for (const std::string& p : paths)
        count += runPath(p);
    printf("replayed %d inputs\n", count);
    return 0;
}

#include "scpi_tree/tree_upload.h"

#include "core/zrdebug.h"
#include "remote/scpi/scpi_convert.h"

bool upload_isName(const char* text, UploadName empty)
{
    if (!text)
        return false;
    size_t length = strlen(text);
    if (length == 0)
        return empty == UploadName::EmptyAllowed;
    if (length > UPLOAD_NAME_MAX || text[0] == '.' || text[0] == ' ')
        return false;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c > 0x7E || strchr("/\\*?[]", c))
            return false;
    }
    return true;
}

int upload_name(char* parameter, const char** name, UploadName empty)
{
    char* unquoted = nullptr;
    int result = scpi_str2chararray(parameter, &unquoted);
    if (result)
        return result;
    if (!upload_isName(unquoted, empty)) {
        printd("upload: name <%s> refused\n", unquoted);
        return -224;
    }
    *name = unquoted;
    return 0;
}

int upload_checkPathBytes(const char* buffer, size_t size, int folder)
{
    const char* end = static_cast<const char*>(memchr(buffer, 0, size));
    if (!end)
        return -224;
    // Every component: no "." and no "..".
    for (const char* p = buffer; p < end;) {
        while (p < end && *p == '/')
            p++;
        const char* start = p;
        while (p < end && *p != '/')
            p++;
        const size_t length = size_t(p - start);
        if ((length == 1 && start[0] == '.') || (length == 2 && start[0] == '.' && start[1] == '.')) {
            printd("upload: path <%s> refused\n", buffer);
            return -224;
        }
    }
    if (folder == UPLOAD_NO_FOLDER)
        return 0;
    // Inside the folder: its logical path, a '/', and a name behind it.
    const char* base = tolv_logicalPath(TolvPathId(folder));
    size_t baseLength = strlen(base);
    while (baseLength > 0 && base[baseLength - 1] == '/')
        baseLength--;
    const size_t length = size_t(end - buffer);
    if (length <= baseLength + 1 || memcmp(buffer, base, baseLength) != 0 || buffer[baseLength] != '/') {
        printd("upload: path <%s> outside %s\n", buffer, base);
        return -224;
    }
    return 0;
}

int upload_checkHeader(const char* parameter)
{
    if (!parameter)
        return -224;
    const int length = int(strlen(parameter));
    return length > 0 && zrscpi_isArbitraryBlock(parameter, length) == length ? 0 : -224;
}

void upload_receive(ScpiLink* link, int error, const char* header, const UploadSink* sink)
{
    const bool framed = header && header[0];
    if (error == 0 && sink && (sink->path || sink->chunk)) {
        if (sink->path)
            scpi_exec_startBdReceive_file(link, sink->path, sink->done, sink->doneContext, framed ? header : nullptr);
        else
            scpi_exec_startBdReceive_handler(link, sink->chunk, sink->chunkContext, sink->done, sink->doneContext,
                                             framed ? header : nullptr);
        return;
    }
    if (framed)
        return;  // the executor takes the block (-168)
    printd("upload: no sink, the binary block is dropped\n");
    scpi_exec_startBdReceive_handler(link, nullptr, nullptr, nullptr, nullptr, nullptr);
}

int upload_readFile(bool chunkBound, const char* path, BlockDataChunkHandler chunk, void* chunkContext,
                    BlockDataDoneHandler done, void* doneContext)
{
    if (!chunkBound)
        return -113;
    return scpi_exec_startBdReadFile_handler(chunk, chunkContext, done, doneContext, path);
}

// Typed leaf handlers: the query and set logic of a setting of one type
// with up to four operations (get, min, max, set), called by the command
// tree's leaves with the operation pointers of the device or measurement
// table. An operation is missing when !isBound(op); a missing one is never
// called. error holds the tree's -113 on entry and receives the result;
// mode 1 is a query, 2 a set, other modes do nothing. In command-list mode
// nothing is fetched or called and a leaf without any operation is marked
// not supported.
#pragma once

#include <cstdint>

#include "core/zrfreq.h"
#include "core/zrtypes.h"
#include "remote/scpi/scpi_units.h"

struct DeviceRecord;

// Text room of the string handler's buffers (1,023 characters and the NUL).
constexpr int SCPI_NODE_STRING_SIZE = 1024;

void scpi_node_double(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                      DeviceRecord* device, double (*get)(DeviceRecord*), double (*min)(DeviceRecord*),
                      double (*max)(DeviceRecord*), int (*set)(DeviceRecord*, double));
void scpi_node_index_double(int* error, int mode, char* parameters, char* answer, int answerSize,
                            int* answerLength, DeviceRecord* device, int index, double (*get)(DeviceRecord*, int),
                            double (*min)(DeviceRecord*, int), double (*max)(DeviceRecord*, int),
                            int (*set)(DeviceRecord*, int, double));
void scpi_node_dblunit(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                       DeviceRecord* device, const ScpiUnitTable* units, double (*get)(DeviceRecord*),
                       double (*min)(DeviceRecord*), double (*max)(DeviceRecord*), int (*set)(DeviceRecord*, double));
void scpi_node_float(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                     DeviceRecord* device, float (*get)(DeviceRecord*), float (*min)(DeviceRecord*),
                     float (*max)(DeviceRecord*), int (*set)(DeviceRecord*, float));
void scpi_node_index_float(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                           DeviceRecord* device, int index, float (*get)(DeviceRecord*, int),
                           float (*min)(DeviceRecord*, int), float (*max)(DeviceRecord*, int),
                           int (*set)(DeviceRecord*, int, float));
// Missing bounds are INT_MIN and INT_MAX.
void scpi_node_int32(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                     DeviceRecord* device, int32_t (*get)(DeviceRecord*), int32_t (*min)(DeviceRecord*),
                     int32_t (*max)(DeviceRecord*), int (*set)(DeviceRecord*, int32_t));
// No bound on a missing side.
void scpi_node_int(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                   DeviceRecord* device, int32_t (*get)(DeviceRecord*), int32_t (*min)(DeviceRecord*),
                   int32_t (*max)(DeviceRecord*), int (*set)(DeviceRecord*, int32_t));
void scpi_node_uint32(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                      DeviceRecord* device, uint32_t (*get)(DeviceRecord*), uint32_t (*min)(DeviceRecord*),
                      uint32_t (*max)(DeviceRecord*), int (*set)(DeviceRecord*, uint32_t));
void scpi_node_index_uint32(int* error, int mode, char* parameters, char* answer, int answerSize,
                            int* answerLength, DeviceRecord* device, int index, uint32_t (*get)(DeviceRecord*, int),
                            uint32_t (*min)(DeviceRecord*, int), uint32_t (*max)(DeviceRecord*, int),
                            int (*set)(DeviceRecord*, int, uint32_t));
void scpi_node_uint64(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                      DeviceRecord* device, uint64_t (*get)(DeviceRecord*), uint64_t (*min)(DeviceRecord*),
                      uint64_t (*max)(DeviceRecord*), int (*set)(DeviceRecord*, uint64_t));

// Pointer values: a NULL min or max is no bound on that side.
void scpi_node_angle(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                     DeviceRecord* device, double* (*get)(DeviceRecord*), double* (*min)(DeviceRecord*),
                     double* (*max)(DeviceRecord*), int (*set)(DeviceRecord*, double*));
void scpi_node_time(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                    DeviceRecord* device, ZrTime* (*get)(DeviceRecord*), ZrTime* (*min)(DeviceRecord*),
                    ZrTime* (*max)(DeviceRecord*), int (*set)(DeviceRecord*, ZrTime*));
// flags go to scpi_str2zr_pow (bit 3: numbers without a unit are dBm).
void scpi_node_pow(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                   DeviceRecord* device, uint32_t flags, ZrPower* (*get)(DeviceRecord*),
                   ZrPower* (*min)(DeviceRecord*), ZrPower* (*max)(DeviceRecord*), int (*set)(DeviceRecord*, ZrPower*));
void scpi_node_freq(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                    DeviceRecord* device, ZrFrequency* (*get)(DeviceRecord*), ZrFrequency* (*min)(DeviceRecord*),
                    ZrFrequency* (*max)(DeviceRecord*), int (*set)(DeviceRecord*, ZrFrequency*));

// The set needs both enable and disable.
void scpi_node_bool(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                    DeviceRecord* device, int (*get)(DeviceRecord*), int (*enable)(DeviceRecord*),
                    int (*disable)(DeviceRecord*));
void scpi_node_index_bool(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                          DeviceRecord* device, int index, int (*get)(DeviceRecord*, int),
                          int (*enable)(DeviceRecord*, int), int (*disable)(DeviceRecord*, int));

// get(device, buffer, &length) fills a SCPI_NODE_STRING_SIZE buffer (nonzero:
// the answer is "none"); set(device, text, length) gets the rest of the
// line from its first non-blank character.
void scpi_node_string(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                      DeviceRecord* device, int (*get)(DeviceRecord*, char*, int*),
                      int (*set)(DeviceRecord*, const char*, int));

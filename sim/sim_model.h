// What a model offers the simulated instrument's row table
// (sim/instrument_rows.cpp): a named kind that makes one model record per
// row and attaches it to the row's bus addresses. A board's decoder (the
// models of the chips it reads back) exports one kind per model.
#pragma once

#include <cstdint>
#include <span>

struct SimModelKind {
    const char* name;
    // The record attached to the addresses, or NULL when the bus has no
    // room or the model cannot take these addresses.
    void* (*attach)(std::span<const uint8_t> addresses);
    // Called once the bus has let go of the record.
    void (*release)(void* model);
};

template <typename Model>
void sim_noSetup(Model*, std::span<const uint8_t>)
{
}

// The kind of a model record that lives on the heap for as long as it is
// attached: Attach is the model's own attach function (0 or -1); Setup
// gives the fresh record its power-up values.
template <typename Model, int (*Attach)(Model*, std::span<const uint8_t>),
          void (*Setup)(Model*, std::span<const uint8_t>) = sim_noSetup<Model>>
constexpr SimModelKind sim_heapModelKind(const char* name)
{
    return {name,
            [](std::span<const uint8_t> addresses) -> void* {
                auto* model = new Model();
                if (Attach(model, addresses) != 0) {
                    delete model;
                    return nullptr;
                }
                Setup(model, addresses);
                return model;
            },
            [](void* model) { delete static_cast<Model*>(model); }};
}

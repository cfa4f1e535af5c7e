// The simulated device's field values, packed into reports the way its
// report descriptor lays them out: fields in fixture order, each report's
// data starting after its id byte, values little-endian at the bit level.
#include <algorithm>

#include "model.h"

namespace usb::sim {

namespace {

// Keeps the values as integers within their limits and converts them to and from report bits. The
// constructor fixes bit offsets and indexes the fields by report and by path; after that only
// values change. Both write and setValue go through store, which clamps, marks the report's cached
// image stale and notes input reports that changed. The next image call repacks a stale report,
// and takeChangedInputs hands over the noted reports and forgets them.
int64_t clamp(const FieldSpec &spec, int64_t value) { return std::min(std::max(value, spec.min), spec.max); }

// Bits beyond the end of data read as zero. The result holds at most 64 bits, so size must not
// exceed that.
uint64_t bitsOf(const std::string &data, unsigned first, unsigned size) {
    uint64_t raw = 0;
    for (unsigned w = 0; w < size; ++w) {
        unsigned bit = first + w;
        if (bit / 8 < data.size() && (static_cast<unsigned char>(data[bit / 8]) >> (bit % 8) & 1))
            raw |= uint64_t{1} << w;
    }
    return raw;
}

// Unlike bitsOf this does not check the end, so data must already have its full length. Bits are
// cleared as well as set, and neighbours in the same byte survive.
void putBits(std::string &data, unsigned first, unsigned size, uint64_t raw) {
    for (unsigned w = 0; w < size; ++w) {
        unsigned bit = first + w;
        unsigned char mask = static_cast<unsigned char>(1u << (bit % 8));
        unsigned char byte = static_cast<unsigned char>(data[bit / 8]);
        data[bit / 8] = static_cast<char>(raw >> w & 1 ? byte | mask : byte & ~mask);
    }
}

}  // namespace

Reports::Reports(const std::vector<FieldSpec> &fields) {
    for (const FieldSpec &spec : fields) {
        Layout &layout = layouts_[{spec.type, spec.reportId}];
        Field field{spec, layout.bits};
        for (int64_t &v : field.spec.values) v = clamp(spec, v);
        // Padding advances the offset too: after one 8-bit value and three 1-bit values the next
        // field starts at bit 11.
        layout.bits += spec.size * spec.count;
        layout.fields.push_back(fields_.size());
        // Equal keys keep their insertion order in a multimap, which value() relies on.
        if (!spec.path.empty()) byPath_.emplace(spec.path, fields_.size());
        fields_.push_back(field);
    }
}

bool Reports::has(char type, uint8_t id) const { return layouts_.count({type, id}) != 0; }

// A report without a layout makes at() throw std::out_of_range, so has() must be asked first.
std::string Reports::image(char type, uint8_t id) const {
    const Layout &layout = layouts_.at({type, id});
    if (!layout.packed) {
        layout.image = id ? static_cast<char>(id) + data(type, id) : data(type, id);
        layout.packed = true;
    }
    return layout.image;
}

std::string Reports::data(char type, uint8_t id) const {
    const Layout &layout = layouts_.at({type, id});
    std::string data((layout.bits + 7) / 8, '\0');
    for (size_t i : layout.fields) {
        const Field &field = fields_[i];
        // Padding has no values to pack; its bits stay zero.
        if (field.spec.path.empty()) continue;
        // Only the low bits of the cast value are used, so -2 in 8 bits goes out as 0xFE.
        for (unsigned k = 0; k < field.spec.count; ++k)
            putBits(data, field.offset + k * field.spec.size, field.spec.size,
                    static_cast<uint64_t>(field.spec.values[k]));
    }
    return data;
}

// With 8 bits, 0xFE gives 254 - 256 = -2 if min is negative, else 254. A 64-bit value needs only
// the cast, and shifting by 64 would be undefined.
int64_t Reports::decode(const Field &field, const std::string &data, unsigned index) const {
    unsigned size = field.spec.size;
    uint64_t raw = bitsOf(data, field.offset + index * size, size);
    // Fields whose range reaches below zero hold two's complement numbers.
    if (field.spec.min < 0 && size < 64 && (raw >> (size - 1) & 1))
        return static_cast<int64_t>(raw) - (int64_t{1} << size);
    return static_cast<int64_t>(raw);
}

bool Reports::store(Field &field, unsigned index, int64_t value) {
    value = clamp(field.spec, value);
    // Compared after clamping: writing 120 to a field that holds its maximum of 100 is no change,
    // so the image stays cached and no input report is noted.
    if (field.spec.values[index] == value) return false;
    field.spec.values[index] = value;
    layouts_.at({field.spec.type, field.spec.reportId}).packed = false;
    if (field.spec.type == 'I') changedInputs_.insert({field.spec.type, field.spec.reportId});
    return true;
}

bool Reports::write(char type, uint8_t id, const std::string &bytes, std::vector<std::string> *written) {
    const Layout &layout = layouts_.at({type, id});
    // Checked before anything is stored, so a refused write leaves the values as they were.
    if (bytes.size() != (layout.bits + 7) / 8) return false;
    for (size_t i : layout.fields) {
        Field &field = fields_[i];
        if (field.spec.path.empty() || field.spec.constant) continue;
        bool changed = false;
        // The |= runs store for each k; a short-circuiting || would skip the values after the
        // first change.
        for (unsigned k = 0; k < field.spec.count; ++k) changed |= store(field, k, decode(field, bytes, k));
        if (changed) written->push_back(field.spec.path);
    }
    return true;
}

bool Reports::hasPath(const std::string &path) const { return byPath_.count(path) != 0; }

std::vector<std::string> Reports::paths() const {
    std::vector<std::string> out;
    // The map is sorted, so equal paths are neighbours and comparing with the last one suffices.
    for (const auto &entry : byPath_)
        if (out.empty() || out.back() != entry.first) out.push_back(entry.first);
    return out;
}

// A missing path and an index past the count both give 0, like a real zero; hasPath tells a
// missing path apart.
int64_t Reports::value(const std::string &path, unsigned index) const {
    auto found = byPath_.lower_bound(path);  // the field the fixture names first
    if (found == byPath_.end() || found->first != path || index >= fields_[found->second].spec.count) return 0;
    return fields_[found->second].spec.values[index];
}

void Reports::setValue(const std::string &path, int64_t value, unsigned index) {
    auto range = byPath_.equal_range(path);
    for (auto it = range.first; it != range.second; ++it) {
        Field &field = fields_[it->second];
        if (index < field.spec.count) store(field, index, value);
    }
}

std::vector<std::string> Reports::takeChangedInputs() {
    std::vector<std::string> images;
    // A report that changed several times appears once, with its latest values.
    for (const auto &report : changedInputs_) images.push_back(image(report.first, report.second));
    changedInputs_.clear();
    return images;
}

}  // namespace usb::sim

#include "engine/net/bounded_json.h"

#include "platform/errors.h"

#include <optional>

namespace trovane {
namespace {

using Json = nlohmann::json;

// The library's own tree builder (from its detail namespace: the public parse
// takes no bounds), with the bounds checked on every event before the builder
// sees it. The library's filtering callback parser would do the same checks,
// but it scans a whole array again after each object in it: a long list of
// objects (a large session) then takes quadratic time.
//
// With a streamed member, each element of that list of the top-level object
// is built as a tree of its own, handed over when it is complete and dropped;
// the top-level tree gets the list empty.
class BoundedBuilder final
{
public:
    using Builder = nlohmann::detail::json_sax_dom_parser<Json>;

    BoundedBuilder(Json& root, const ReceiverLimits& limits, const char* streamed = nullptr,
                   const std::function<void(Json&&)>* onElement = nullptr)
        : m_rootBuilder(root), m_limits(limits), m_streamed(streamed), m_onElement(onElement)
    {
    }

    bool null()
    {
        return value() && scalar([](Builder& b) { return b.null(); });
    }
    bool boolean(bool v)
    {
        return value() && scalar([v](Builder& b) { return b.boolean(v); });
    }
    bool number_integer(Json::number_integer_t v)
    {
        return value() && scalar([v](Builder& b) { return b.number_integer(v); });
    }
    bool number_unsigned(Json::number_unsigned_t v)
    {
        return value() && scalar([v](Builder& b) { return b.number_unsigned(v); });
    }
    bool number_float(Json::number_float_t v, const Json::string_t& text)
    {
        return value() && scalar([v, &text](Builder& b) { return b.number_float(v, text); });
    }
    bool string(Json::string_t& v)
    {
        return value() && scalar([&v](Builder& b) { return b.string(v); });
    }
    bool binary(Json::binary_t& v)
    {
        return value() && scalar([&v](Builder& b) { return b.binary(v); });
    }
    bool start_object(std::size_t length)
    {
        if (!open())
            return false;
        startElement();
        return builder().start_object(length);
    }
    bool key(Json::string_t& v)
    {
        if (m_depth == 1 && m_streamed)
            m_keyIsStreamed = v == m_streamed;
        return builder().key(v);
    }
    bool end_object()
    {
        const bool done = builder().end_object();
        close();
        return done;
    }
    bool start_array(std::size_t length)
    {
        if (!open())
            return false;
        if (m_depth == 2 && m_keyIsStreamed) {
            m_inStream = true;
            return m_rootBuilder.start_array(0);
        }
        startElement();
        return builder().start_array(length);
    }
    bool end_array()
    {
        if (m_inStream && m_depth == 2) {
            m_inStream = false;
            --m_depth;
            return m_rootBuilder.end_array();
        }
        const bool done = builder().end_array();
        close();
        return done;
    }
    template <typename Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error)
    {
        return builder().parse_error(position, token, error);
    }

private:
    Builder& builder() { return m_element ? *m_element : m_rootBuilder; }

    // A value directly in the streamed list is an element on its own.
    template <typename Event> bool scalar(const Event& event)
    {
        if (!(m_inStream && m_depth == 2))
            return event(builder());
        Json element;
        Builder single(element);
        const bool done = event(single);
        (*m_onElement)(std::move(element));
        return done;
    }
    void startElement()
    {
        if (m_inStream && m_depth == 3) {
            m_elementTree = Json();
            m_element.emplace(m_elementTree);
        }
    }
    void close()
    {
        if (m_inStream && m_depth == 3) {
            m_element.reset();
            (*m_onElement)(std::move(m_elementTree));
        }
        --m_depth;
    }
    bool value()
    {
        if (++m_values > m_limits.maxJsonValues)
            throw FormatError(
                QStringLiteral("The JSON text holds more than %1 values.").arg(m_limits.maxJsonValues));
        return true;
    }
    bool open()
    {
        if (++m_depth > m_limits.maxJsonDepth)
            throw FormatError(
                QStringLiteral("The JSON text nests deeper than %1 levels.").arg(m_limits.maxJsonDepth));
        return value();
    }

    Builder m_rootBuilder;
    const ReceiverLimits& m_limits;
    const char* m_streamed;
    const std::function<void(Json&&)>* m_onElement;
    bool m_keyIsStreamed = false;
    bool m_inStream = false;
    Json m_elementTree;
    std::optional<Builder> m_element;
    int m_depth = 0;
    qint64 m_values = 0;
};

} // namespace

nlohmann::json readBoundedJson(QByteArrayView text, const ReceiverLimits& limits)
{
    Json root;
    BoundedBuilder builder(root, limits);
    // Malformed text makes the builder throw the reader's parse error.
    Json::sax_parse(text.begin(), text.end(), &builder);
    return root;
}

nlohmann::json readBoundedJson(QByteArrayView text, const char* streamedMember,
                               const std::function<void(nlohmann::json&& element)>& onElement,
                               const ReceiverLimits& limits)
{
    Json root;
    BoundedBuilder builder(root, limits, streamedMember, &onElement);
    Json::sax_parse(text.begin(), text.end(), &builder);
    return root;
}

} // namespace trovane

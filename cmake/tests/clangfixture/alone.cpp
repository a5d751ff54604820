// Returns a fixed text by value, so callers own their copy.
std::string greeting()
{
    return "hello";
}

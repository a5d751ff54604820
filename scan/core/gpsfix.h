#pragma once

#include <QByteArray>

// The position a GPS receiver reported last, read from its GGA sentences. Shared by the
// acquisition program's receiver link and the launcher's device test.
//
// Only "$GPGGA" sentences are read: a multi-system receiver that talks "$GNGGA" gives no fix.
// A sentence is used only when it carries a "*hh" checksum that matches its text, so a cut or
// garbled sentence never moves the position. A fix quality of 0 means the receiver has no
// position, and the record says so (valid false) instead of keeping an old fix alive.
struct GpsFix
{
    // Longer than any sentence a receiver sends (at most 82 characters): what is left after
    // parsing never grows beyond this, whatever arrives.
    static constexpr int kMaxPending = 1024;

    bool valid = false;
    int satellites = 0;
    double latitude = 0.0;   // degrees, south negative
    double longitude = 0.0;  // degrees, west negative

    // Parses the newest usable GGA sentence in `buffer` and leaves the text after the last "$"
    // (a sentence still arriving) in it. True when a sentence gave a satellite count or reported
    // that there is no fix.
    bool parseGgaSentence(QByteArray &buffer);

    // Whether `sentence` (the text after "$", up to and past its "*hh") carries a matching
    // checksum.
    static bool checksumMatches(const QByteArray &sentence);

    // Whether a latitude and longitude in degrees name a place on Earth: finite, at most 90 and
    // 180 either way. Every source of positions (GGA sentences, the navigation unit's G answer,
    // the control unit's answer to command 37) takes only those: anything else would become the
    // start position, the status texts, the map's points and the track file's lines.
    static bool isPosition(double latitude, double longitude);
};

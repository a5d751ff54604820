#pragma once

#include <QObject>

// The object a map page reaches as "mainWindow" over its web channel. Each call the page makes
// arrives here and is passed on as a signal, so that any map window can take the calls it needs.
class MapBridge : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    void setMapCenter(double latitude, double longitude) { emit mapCenter(latitude, longitude); }
    void setMapZoom(int zoom) { emit mapZoom(zoom); }
    void setMapType(const QString &type) { emit mapType(type); }
    void setHorBound(double x1, double x2) { emit horBound(x1, x2); }
    void setVertBound(double y1, double y2) { emit vertBound(y1, y2); }
    void tilesLoadedSlot() { emit tilesLoaded(); }
    void saveBitmap() { emit saveBitmapRequested(); }
    void showMessage(double latitude, double longitude) { emit messageRequested(latitude, longitude); }
    void startPrepare() { emit prepareRequested(); }
    void mapClicked(double latitude, double longitude) { emit clicked(latitude, longitude); }
    // Called by the page itself once its channel is up.
    void channelUp() { emit channelReady(); }
    void setAccurance(double value) { emit accurance(value); }
    void boundsChangedSlot() { emit boundsChanged(); }
    // The last call of a script whose caller waits for the page to have run it.
    void scriptDone(int id) { emit scriptFinished(id); }

signals:
    void mapCenter(double latitude, double longitude);
    void mapZoom(int zoom);
    void mapType(const QString &type);
    void horBound(double x1, double x2);
    void vertBound(double y1, double y2);
    void tilesLoaded();
    void saveBitmapRequested();
    void messageRequested(double latitude, double longitude);
    void prepareRequested();
    void clicked(double latitude, double longitude);
    void channelReady();
    void accurance(double value);
    void boundsChanged();
    void scriptFinished(int id);
};

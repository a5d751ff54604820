// Notes of the drawn track for the map programs' tests, on top of the stand-in API: every line
// with its colour and its number of points ("line <colour> <n>"), every marker with its colour,
// position and title ("marker <colour> <lat> <lon> <title>"), every move of a marker
// ("moved <lat> <lon>"), and a click on the topmost drawn line that listens for clicks
// (__vxtrack.clickLine(lat, lon)).
(function () {
  var BASE = '__BASE__';
  function note(call) { try { var i = new Image(); i.src = BASE + '/apilog?' + encodeURIComponent(call); } catch (e) {} }
  var g = window.google && window.google.maps;
  if (!g) return;
  var lines = [];

  var Line = g.Polyline;
  g.Polyline = function (opts) {
    Line.call(this, opts);
    lines.push(this);
    note('line ' + this.color + ' ' + this.path.length);
  };
  g.Polyline.prototype = Line.prototype;

  var Marker = g.Marker;
  g.Marker = function (opts) {
    Marker.call(this, opts);
    var icon = opts.icon || {};
    note('marker ' + (icon.strokeColor || icon.fillColor || '') + ' ' + this.lat + ' ' + this.lon + ' ' + (opts.title || ''));
  };
  g.Marker.prototype = Marker.prototype;
  var setPosition = Marker.prototype.setPosition;
  Marker.prototype.setPosition = function (p) { note('moved ' + p.lat() + ' ' + p.lng()); setPosition.call(this, p); };

  if (!g.LatLngBounds) {
    g.LatLngBounds = function (sw, ne) { this.sw = sw; this.ne = ne; };
    g.LatLngBounds.prototype.getSouthWest = function () { return this.sw; };
    g.LatLngBounds.prototype.getNorthEast = function () { return this.ne; };
  }
  if (!g.Map.prototype.fitBounds) {
    g.Map.prototype.fitBounds = function (b) {
      note('fitBounds ' + b.getSouthWest().lat() + ' ' + b.getSouthWest().lng() + ' ' + b.getNorthEast().lat() + ' ' + b.getNorthEast().lng());
      this.core.moveTo((b.getSouthWest().lat() + b.getNorthEast().lat()) / 2, (b.getSouthWest().lng() + b.getNorthEast().lng()) / 2);
    };
  }

  // Clicks on a line: the listeners the page gives a line are kept on it.
  var addListener = g.event.addListener;
  g.event.addListener = function (target, name, fn) {
    if (target && target.kind === 'line') {
      (target.clickListeners = target.clickListeners || []).push(fn);
      return;
    }
    return addListener(target, name, fn);
  };
  window.__vxtrack = {
    clickLine: function (lat, lon) {
      for (var i = lines.length - 1; i >= 0; --i) {
        var l = lines[i];
        if (l.map && l.clickListeners) {
          for (var k = 0; k < l.clickListeners.length; ++k) l.clickListeners[k]({ latLng: new g.LatLng(lat, lon) });
          return true;
        }
      }
      return false;
    }
  };
})();

// Stand-in of the two map APIs: just the objects and calls the generated pages use. Tiles come
// from the stand-in itself ("?lyrs=m@" and a version), overlays are drawn on one canvas, and
// every API call is reported back to the server as a request to "/apilog?<call>".
(function () {
  var BASE = '__BASE__';
  // Every call also stays in the page, where tests read it with the overlays (__vxstub).
  var calls = [];
  var cores = [];
  function note(call) { calls.push(call); try { var i = new Image(); i.src = BASE + '/apilog?' + encodeURIComponent(call); } catch (e) {} }
  function tileX(lon, z) { return (lon + 180) / 360 * 256 * Math.pow(2, z); }
  function tileY(lat, z) {
    var s = Math.sin(lat * Math.PI / 180);
    return (0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI)) * 256 * Math.pow(2, z);
  }
  function lonOf(x, z) { return x / (256 * Math.pow(2, z)) * 360 - 180; }
  function latOf(y, z) {
    var n = Math.PI - 2 * Math.PI * y / (256 * Math.pow(2, z));
    return 180 / Math.PI * Math.atan(0.5 * (Math.exp(n) - Math.exp(-n)));
  }

  function Core(div, lat, lon, zoom, type) {
    this.div = div; this.lat = lat; this.lon = lon; this.zoom = zoom; this.type = type;
    this.overlays = []; this.listeners = {};
    cores.push(this);
    this.canvas = document.createElement('canvas');
    this.canvas.style.width = '100%'; this.canvas.style.height = '100%'; this.canvas.style.display = 'block';
    div.appendChild(this.canvas);
    var self = this;
    this.canvas.addEventListener('click', function (ev) {
      var r = self.canvas.getBoundingClientRect();
      var p = self.toLatLon(ev.clientX - r.left, ev.clientY - r.top);
      self.fire('click', p);
    });
    window.addEventListener('resize', function () { self.draw(); });
    setTimeout(function () { self.draw(); }, 0);
  }
  Core.prototype.on = function (name, fn) { (this.listeners[name] = this.listeners[name] || []).push(fn); };
  Core.prototype.fire = function (name, arg) {
    var l = this.listeners[name] || [];
    for (var i = 0; i < l.length; ++i) l[i](arg);
  };
  Core.prototype.size = function () { return { w: this.div.clientWidth || 1, h: this.div.clientHeight || 1 }; };
  Core.prototype.toXY = function (lat, lon) {
    var s = this.size();
    return { x: tileX(lon, this.zoom) - tileX(this.lon, this.zoom) + s.w / 2,
             y: tileY(lat, this.zoom) - tileY(this.lat, this.zoom) + s.h / 2 };
  };
  Core.prototype.toLatLon = function (x, y) {
    var s = this.size();
    return { lat: latOf(tileY(this.lat, this.zoom) + y - s.h / 2, this.zoom),
             lon: lonOf(tileX(this.lon, this.zoom) + x - s.w / 2, this.zoom) };
  };
  Core.prototype.bounds = function () {
    var s = this.size();
    var ne = this.toLatLon(s.w, 0), sw = this.toLatLon(0, s.h);
    return { n: ne.lat, e: ne.lon, s: sw.lat, w: sw.lon };
  };
  Core.prototype.draw = function () {
    var s = this.size(), c = this.canvas, self = this;
    c.width = s.w; c.height = s.h;
    var g = c.getContext('2d');
    g.fillStyle = '#dddddd'; g.fillRect(0, 0, s.w, s.h);
    var cx = tileX(this.lon, this.zoom) - s.w / 2, cy = tileY(this.lat, this.zoom) - s.h / 2;
    var x0 = Math.floor(cx / 256), y0 = Math.floor(cy / 256);
    var x1 = Math.floor((cx + s.w) / 256), y1 = Math.floor((cy + s.h) / 256);
    var pending = (x1 - x0 + 1) * (y1 - y0 + 1), generation = this.generation = (this.generation || 0) + 1;
    var done = function () {
      if (--pending === 0 && generation === self.generation) { self.drawOverlays(g); self.fire('tilesloaded'); }
    };
    for (var ty = y0; ty <= y1; ++ty) for (var tx = x0; tx <= x1; ++tx) (function (tx, ty) {
      var img = new Image();
      img.onload = function () {
        if (generation === self.generation) g.drawImage(img, tx * 256 - cx, ty * 256 - cy);
        done();
      };
      img.onerror = done;
      img.src = BASE + '/mt1.google.com/vt?lyrs=m@338123456&x=' + tx + '&y=' + ty + '&z=' + self.zoom;
    })(tx, ty);
  };
  Core.prototype.drawOverlays = function (g) {
    g = g || this.canvas.getContext('2d');
    for (var i = 0; i < this.overlays.length; ++i) {
      var o = this.overlays[i];
      if (o.kind === 'line' && o.path.length > 1) {
        g.strokeStyle = o.color; g.lineWidth = o.weight; g.beginPath();
        for (var k = 0; k < o.path.length; ++k) {
          var p = this.toXY(o.path[k].lat, o.path[k].lon);
          if (k) g.lineTo(p.x, p.y); else g.moveTo(p.x, p.y);
        }
        g.stroke();
      } else if (o.kind === 'marker') {
        var q = this.toXY(o.lat, o.lon);
        g.fillStyle = o.color; g.beginPath();
        g.moveTo(q.x, q.y - 8); g.lineTo(q.x - 7, q.y + 6); g.lineTo(q.x + 7, q.y + 6); g.closePath(); g.fill();
        if (o.text) { g.fillStyle = '#000000'; g.fillText(o.text, q.x + 9, q.y); }
      }
    }
  };
  Core.prototype.add = function (o) { if (this.overlays.indexOf(o) < 0) this.overlays.push(o); this.drawOverlays(); };
  Core.prototype.remove = function (o) { var i = this.overlays.indexOf(o); if (i >= 0) { this.overlays.splice(i, 1); this.draw(); } };
  Core.prototype.moveTo = function (lat, lon) { this.lat = lat; this.lon = lon; this.draw(); };
  Core.prototype.panBy = function (dx, dy) { var p = this.toLatLon(this.size().w / 2 + dx, this.size().h / 2 + dy); this.moveTo(p.lat, p.lon); };

  function symbolColor(o, fallback) {
    if (o && o.icon && o.icon.fillColor) return o.icon.fillColor;
    return fallback;
  }

  // Google Maps JavaScript API, version 3.
  function LatLng(lat, lng) { this._lat = lat; this._lng = lng; }
  LatLng.prototype.lat = function () { return this._lat; };
  LatLng.prototype.lng = function () { return this._lng; };
  function GMap(div, opts) {
    note('google.Map ' + opts.zoom + ' ' + opts.center.lat() + ' ' + opts.center.lng() + ' ' + opts.mapTypeId);
    this.core = new Core(div, opts.center.lat(), opts.center.lng(), opts.zoom, opts.mapTypeId);
    this.controls = {};
    for (var k = 0; k < 13; ++k) this.controls[k] = [];
  }
  GMap.prototype.getBounds = function () {
    var b = this.core.bounds();
    return { getNorthEast: function () { return new LatLng(b.n, b.e); },
             getSouthWest: function () { return new LatLng(b.s, b.w); } };
  };
  GMap.prototype.getCenter = function () { return new LatLng(this.core.lat, this.core.lon); };
  GMap.prototype.getZoom = function () { return this.core.zoom; };
  GMap.prototype.getMapTypeId = function () { return this.core.type; };
  GMap.prototype.setMapTypeId = function (t) { note('setMapTypeId ' + t); this.core.type = t; };
  GMap.prototype.setZoom = function (z) { note('setZoom ' + z); this.core.zoom = z; this.core.draw(); };
  GMap.prototype.setCenter = function (p) { note('setCenter'); this.core.moveTo(p.lat(), p.lng()); };
  GMap.prototype.panTo = function (p) { note('panTo ' + p.lat() + ' ' + p.lng()); this.core.moveTo(p.lat(), p.lng()); };
  GMap.prototype.panBy = function (dx, dy) { note('panBy ' + dx + ' ' + dy); this.core.panBy(dx, dy); };
  GMap.prototype.fitBounds = function (b) {
    var sw = b.getSouthWest(), ne = b.getNorthEast();
    note('fitBounds ' + sw.lat() + ' ' + sw.lng() + ' ' + ne.lat() + ' ' + ne.lng());
    var s = this.core.size(), z = 21;
    // The largest zoom at which the box fits the view.
    while (z > 0 && (tileX(ne.lng(), z) - tileX(sw.lng(), z) > s.w || tileY(sw.lat(), z) - tileY(ne.lat(), z) > s.h)) --z;
    this.core.zoom = z;
    this.core.moveTo((sw.lat() + ne.lat()) / 2, (sw.lng() + ne.lng()) / 2);
  };
  function LatLngBounds(sw, ne) { this.sw = sw; this.ne = ne; }
  LatLngBounds.prototype.getSouthWest = function () { return this.sw; };
  LatLngBounds.prototype.getNorthEast = function () { return this.ne; };
  function GPolyline(opts) {
    note('google.Polyline ' + (opts.strokeColor || '') + ' ' + (opts.path || []).length);
    this.kind = 'line'; this.path = []; this.color = opts.strokeColor || '#FF0000'; this.weight = opts.strokeWeight || 2;
    var path = opts.path || [];
    for (var i = 0; i < path.length; ++i) this.path.push({ lat: path[i].lat(), lon: path[i].lng() });
    if (opts.map) this.setMap(opts.map);
  }
  GPolyline.prototype.setMap = function (m) {
    if (this.map) this.map.core.remove(this);
    this.map = m;
    if (m) m.core.add(this);
  };
  GPolyline.prototype.getPath = function () {
    var self = this;
    return { push: function (p) { note('push ' + p.lat() + ' ' + p.lng()); self.path.push({ lat: p.lat(), lon: p.lng() }); if (self.map) self.map.core.drawOverlays(); },
             getLength: function () { return self.path.length; },
             clear: function () { self.path = []; if (self.map) self.map.core.draw(); } };
  };
  function GMarker(opts) {
    note('google.Marker ' + (opts.title || ''));
    this.kind = 'marker'; this.lat = opts.position.lat(); this.lon = opts.position.lng();
    this.text = opts.title || (opts.label && (opts.label.text || opts.label)) || '';
    this.color = symbolColor(opts, (opts.icon && opts.icon.strokeColor) || '#0000FF');
    if (opts.map) this.setMap(opts.map);
  }
  GMarker.prototype.setMap = GPolyline.prototype.setMap;
  GMarker.prototype.setPosition = function (p) { note('google.Marker.setPosition ' + p.lat() + ' ' + p.lng()); this.lat = p.lat(); this.lon = p.lng(); if (this.map) this.map.core.draw(); };
  var gEvent = {
    addDomListener: function (target, name, fn) {
      if (target && target.core) target.core.on(name, function (p) { fn(p ? { latLng: new LatLng(p.lat, p.lon) } : undefined); });
      else if (target && target.addEventListener) target.addEventListener(name, fn);
    }
  };
  gEvent.addListener = gEvent.addDomListener;
  window.google = { maps: {
    Map: GMap, LatLng: LatLng, LatLngBounds: LatLngBounds, Polyline: GPolyline, Marker: GMarker, event: gEvent,
    MapTypeId: { ROADMAP: 'roadmap', SATELLITE: 'satellite', HYBRID: 'hybrid', TERRAIN: 'terrain' },
    ControlPosition: { TOP_RIGHT: 3, TOP_LEFT: 1 },
    SymbolPath: { FORWARD_CLOSED_ARROW: 1, CIRCLE: 0 }
  } };

  // Baidu Maps JavaScript API, version 1.4.
  function Point(lng, lat) { this.lng = lng; this.lat = lat; }
  function BMapMap(id) {
    note('baidu.Map');
    this.core = new Core(document.getElementById(id), 0, 0, 3, 'ROADMAP');
  }
  BMapMap.prototype.addControl = function () {};
  BMapMap.prototype.enableScrollWheelZoom = function () {};
  BMapMap.prototype.centerAndZoom = function (p, z) { note('centerAndZoom ' + p.lat + ' ' + p.lng + ' ' + z); this.core.zoom = z; this.core.moveTo(p.lat, p.lng); };
  BMapMap.prototype.addEventListener = function (name, fn) { this.core.on(name, function (p) { fn(p ? { point: new Point(p.lon, p.lat) } : undefined); }); };
  BMapMap.prototype.getBounds = function () {
    var b = this.core.bounds();
    return { getNorthEast: function () { return new Point(b.e, b.n); },
             getSouthWest: function () { return new Point(b.w, b.s); } };
  };
  BMapMap.prototype.getCenter = function () { return new Point(this.core.lon, this.core.lat); };
  BMapMap.prototype.getZoom = function () { return this.core.zoom; };
  BMapMap.prototype.setZoom = function (z) { note('setZoom ' + z); this.core.zoom = z; this.core.draw(); };
  BMapMap.prototype.panTo = function (p) { note('panTo ' + p.lat + ' ' + p.lng); this.core.moveTo(p.lat, p.lng); };
  BMapMap.prototype.panBy = function (dx, dy) { note('panBy ' + dx + ' ' + dy); this.core.panBy(dx, dy); };
  BMapMap.prototype.addOverlay = function (o) { o.map = this; this.core.add(o); };
  BMapMap.prototype.removeOverlay = function (o) { this.core.remove(o); };
  BMapMap.prototype.clearOverlays = function () { note('clearOverlays'); this.core.overlays = []; this.core.draw(); };
  BMapMap.prototype.setCenter = function (p) { note('setCenter ' + p.lat + ' ' + p.lng); this.core.moveTo(p.lat, p.lng); };
  function BPolyline(points, opts) {
    opts = opts || {};
    note('baidu.Polyline ' + (opts.strokeColor || '') + ' ' + (points || []).length);
    this.kind = 'line'; this.color = opts.strokeColor || '#FF0000'; this.weight = opts.strokeWeight || 2;
    this.path = (points || []).map(function (p) { return { lat: p.lat, lon: p.lng }; });
  }
  BPolyline.prototype.getPath = function () { return this.path.map(function (p) { return new Point(p.lon, p.lat); }); };
  BPolyline.prototype.setPath = function (points) {
    note('baidu.setPath ' + points.length);
    this.path = points.map(function (p) { return { lat: p.lat, lon: p.lng }; });
    if (this.map) this.map.core.draw();
  };
  BPolyline.prototype.addEventListener = function () {};
  function BMarker(p, opts) {
    note('baidu.Marker');
    this.kind = 'marker'; this.lat = p.lat; this.lon = p.lng; this.text = ''; this.color = symbolColor(opts, '#0000FF');
  }
  BMarker.prototype.setPosition = function (p) { note('baidu.Marker.setPosition ' + p.lat + ' ' + p.lng); this.lat = p.lat; this.lon = p.lng; if (this.map) this.map.core.draw(); };
  BMarker.prototype.setLabel = function (l) { this.text = l.text || ''; };
  function BLabel(text) { this.text = text; }
  BLabel.prototype.setStyle = function () {};
  window.BMap = { Map: BMapMap, Point: Point, Polyline: BPolyline, Marker: BMarker, Label: BLabel,
                  NavigationControl: function () {}, MapTypeControl: function () {},
                  Size: function (w, h) { this.width = w; this.height = h; },
                  Icon: function (url, size) { this.url = url; this.size = size; } };
  // What tests read and do: every call so far, the overlays of each map, and a click at a
  // position, as if the user had clicked there.
  window.__vxstub = {
    calls: calls,
    state: function () {
      return cores.map(function (c) {
        return { lat: c.lat, lon: c.lon, zoom: c.zoom, type: c.type,
                 overlays: c.overlays.map(function (o) {
                   return o.kind === 'line'
                     ? { kind: 'line', color: o.color, weight: o.weight, path: o.path.map(function (p) { return [p.lat, p.lon]; }) }
                     : { kind: 'marker', color: o.color, lat: o.lat, lon: o.lon, text: o.text };
                 }) };
      });
    },
    click: function (lat, lon) { for (var i = 0; i < cores.length; ++i) cores[i].fire('click', { lat: lat, lon: lon }); }
  };
  note('api loaded');
})();

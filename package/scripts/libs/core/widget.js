// The component framework over the native Widget object: an interface is a
// tree of plain component objects (type, position rules, texts, images,
// styles, states and handlers); build creates their windows and onEvent
// routes each window event to the component's handler.
include('scripts/libs/codecs.js');

(function () {
    Widget.cmpList = {};
    Widget.styleList = {};
    Widget.hWndList = {};
    Widget.imageList = {};
    Widget.iconList = {};

    function call(cmp, handler, event) {
        if (typeof cmp[handler] == 'function') cmp[handler](event);
    }

    // The answer for each message, after its action.
    var routes = {
        CLOSE: function (cmp, event) { call(cmp, 'onClose', event); return true; },
        COMMAND: function (cmp, event) { call(cmp, 'onCommand', event); return true; },
        EDIT_CHANGE: function (cmp, event) { call(cmp, 'onChange', event); return true; },
        SCROLL: function (cmp, event) { call(cmp, 'onScroll', event); return true; },
        PAINT: function (cmp) { Widget.draw(cmp); return true; },
        // A component keeps its background; other windows are erased white.
        ERASE: function (cmp) { return cmp.type == 'Component'; },
        MOUSE_BUTTON: function (cmp, event) {
            if (event.button == 'LEFT_UP') call(cmp, 'onClick', event);
            else if (event.button == 'RIGHT_UP') call(cmp, 'onRClick', event);
            return true;
        },
        MOUSE_OVER: function (cmp, event) { call(cmp, 'onMouseOver', event); return true; },
        MOUSE_OUT: function (cmp, event) { call(cmp, 'onMouseOut', event); return true; },
        MOVE: function (cmp, event) {
            cmp.x = event.x;
            cmp.y = event.y;
            call(cmp, 'onMove', event);
            return true;
        },
        RESIZE: function (cmp, event) {
            if (event.w === cmp.w && event.h === cmp.h) return true;
            cmp.w = event.w;
            cmp.h = event.h;
            Widget.setSize(cmp);
            (cmp.items || []).forEach(function (child) { Widget.setSize(child); });
            Widget.refresh(cmp);
            call(cmp, 'onResize', event);
            return true;
        },
        TIMER: function (cmp, event) { call(cmp, 'onTimer', event); return true; },
        DESTROY: function (cmp, event) {
            delete cmp.hWnd;
            delete Widget.hWndList[event.hWnd];
            return true;
        }
    };

    Widget.onEvent = function (event) {
        var cmp = Widget.hWndList[event.hWnd];
        if (!cmp) return false;
        event.cmp = cmp;
        var route = routes[event.msg];
        try {
            return route ? route(cmp, event) : false;
        } catch (e) {
            $log('Widget', 'Widget.onEvent Error: {error}', { error: errorText(e) });
            // A dialog whose close handler failed stays: its loop still runs.
            return event.msg == 'CLOSE';
        }
    };

    Widget.setComponents = function (definitions) {
        for (var name in definitions) {
            var base = copy(definitions[name]);
            base.xtype = name;
            Widget.setStyle(base);
            for (var state in base.stateList || {}) Widget.setStyle(base.stateList[state]);
            Widget.cmpList[name] = base;
        }
    };

    Widget.loadStyleList = function (styles) {
        Widget.styleList = styles;
    };

    Widget.setStyle = function (cmp) {
        if (typeof cmp.style == 'string') {
            cmp.style.split(/[, ]+/).forEach(function (name) {
                var entry = Widget.styleList[name];
                if (!entry || typeof entry != 'object') return;
                for (var key in entry) cmp[key] = copy(entry[key]);
            });
            delete cmp.style;
        }
        for (var key in cmp) {
            var value = cmp[key];
            if (typeof value == 'string' && hasOwn(Widget.styleList, value)) cmp[key] = Widget.styleList[value];
        }
    };

    Widget.build = function (cmp, parent) {
        Widget.cmpList[cmp.id] = cmp;
        var base = cmp.xtype && Widget.cmpList[cmp.xtype];
        if (base) for (var key in base) if (!cmp[key]) cmp[key] = base[key];
        if (parent) {
            cmp.parent = parent;
            cmp.hParent = parent.hWnd;
        }
        if (typeof cmp.onBuild == 'function') cmp.onBuild();
        if (cmp.base) for (var name in cmp.base) cmp[name] = cmp.base[name];
        if (cmp.style) Widget.setStyle(cmp);
        if (cmp.state) Widget.setState(cmp, cmp.state);
        if (cmp.image) Widget.setImage(cmp);
        if (cmp.icon) Widget.setIcon(cmp);
        if (cmp.text !== undefined) Widget.setText(cmp);
        if (cmp.title !== undefined) Widget.setTitle(cmp);
        Widget.create(cmp);
        if (cmp.hWnd) Widget.hWndList[cmp.hWnd] = cmp;
        Widget.setSize(cmp);
        if (cmp.type == 'Systray') Widget.setSystray(cmp);
        (cmp.items || []).forEach(function (child, index) {
            if (cmp.type == 'PopupMenu') {
                child.type = 'MenuItem';
                child.id = index;
            }
            Widget.build(child, cmp);
        });
        if (cmp.type == 'PopupMenu') Widget.popupMenu(cmp);
    };

    Widget.setText = function (cmp) {
        cmp.utext = Codecs.Utf8.decode(cmp.text);
    };

    Widget.setTitle = function (cmp) {
        cmp.utitle = Codecs.Utf8.decode(cmp.title);
    };

    // Decoded once per path for the life of the process; null when unreadable.
    function cached(list, path, kind, load) {
        if (!list[path]) {
            var content = File.get(path);
            if (!content) {
                $log('Widget', "Unable to retrieve " + kind + " '{path}'", { path: path });
                return null;
            }
            list[path] = load(content);
        }
        return list[path];
    }

    Widget.setImage = function (cmp) {
        var image = cached(Widget.imageList, cmp.image, 'image', Widget.loadImage);
        if (!image) return;
        cmp.imageWidth = image.imageWidth;
        cmp.imageHeight = image.imageHeight;
        cmp.imageContent = image.imageContent;
        if (cmp.w === undefined) cmp.w = image.imageWidth;
        if (cmp.h === undefined) cmp.h = image.imageHeight;
    };

    Widget.setIcon = function (cmp) {
        var icon = cached(Widget.iconList, cmp.icon, 'icon', Widget.loadIcon);
        if (!icon) return;
        cmp.iconWidth = icon.iconWidth;
        cmp.iconHeight = icon.iconHeight;
        cmp.hIcon = icon.hIcon;
    };

    Widget.setSize = function (cmp) {
        var parent = cmp.parent;
        if (parent) {
            var W = parent.w, H = parent.h;
            if (cmp.sx !== undefined) cmp.x = W + cmp.sx;
            if (cmp.sy !== undefined) cmp.y = H + cmp.sy;
            if (cmp.sw !== undefined) cmp.w = W + cmp.sw - cmp.x;
            if (cmp.sh !== undefined) cmp.h = H + cmp.sh - cmp.y;
            if (cmp.px !== undefined) cmp.x = Math.floor(W * cmp.px);
            if (cmp.py !== undefined) cmp.y = Math.floor(H * cmp.py);
            if (cmp.pw !== undefined) cmp.w = Math.floor(W * cmp.pw);
            if (cmp.ph !== undefined) cmp.h = Math.floor(H * cmp.ph);
        }
        if (cmp.hWnd) Widget.resize(cmp);
    };

    Widget.setState = function (cmp, state) {
        $log('+Widget', "Set State: '{id}' -> '{state}'", { id: cmp.id, state: state });
        var entry = cmp.stateList && cmp.stateList[state];
        if (!entry) return;
        cmp.state = state;
        for (var key in entry) cmp[key] = entry[key];
        if (entry.icon) Widget.setIcon(cmp);
        if (entry.image) Widget.setImage(cmp);
        if (entry.text) Widget.setText(cmp);
        if (entry.style) Widget.setStyle(cmp);
        if (cmp.type == 'Systray') Widget.setSystray(cmp);
        if (cmp.hWnd) Widget.refresh(cmp);
    };

    Widget.close = function (cmpOrId) {
        var cmp = typeof cmpOrId == 'object' ? cmpOrId : Widget.cmpList[cmpOrId];
        if (cmp && cmp.hWnd) Widget.destroy(cmp);
    };
})();

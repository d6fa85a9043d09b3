// The shell side of Tarnwick: what the brell cannot see from XWayland (the
// window in front, full screen, where the pointer really is, the top bar, the
// overview) told to Tarnwick, and what it cannot do itself (activating a
// Wayland window, moving the clock and the notification banners from under
// the brell). Everything goes to the owner of one bus name, and only its calls
// are answered. Tarnwick sends no event text here: nothing that a program
// reports to the brell reaches the shell.
//
// The entry points (legacy.js for GNOME 43 and 44, module.js for 45 and later)
// wrap this core with the shell's modules; it uses no import syntax itself.

const BUS_NAME = 'dev.tarnwick.app';
const OBJECT_PATH = '/dev/tarnwick/Shell';
const INTERFACE_NAME = 'dev.tarnwick.Shell';
// How often the pointer is read while areas are watched and the user moves
// (the shell's own pointer watcher stops while the user is idle).
const POINTER_INTERVAL_MS = 10;
// The space between the brell and a banner dropped below it.
const BANNER_GAP = 6;

const INTERFACE_XML = `
<node>
  <interface name="${INTERFACE_NAME}">
    <method name="GetState">
      <arg type="a{sv}" direction="out" name="state"/>
    </method>
    <method name="WatchPointer">
      <arg type="a(iiii)" direction="in" name="areas"/>
    </method>
    <method name="Activate">
      <arg type="t" direction="in" name="window"/>
      <arg type="b" direction="out" name="found"/>
    </method>
    <method name="SetClockAside">
      <arg type="b" direction="in" name="aside"/>
    </method>
    <signal name="StateChanged">
      <arg type="a{sv}" name="changes"/>
    </signal>
  </interface>
</node>`;

function tarnwickShell(deps) {
    const {Gio, GLib, Meta, Shell, Clutter, Main, PointerWatcher} = deps;

    const text = value => (value === null || value === undefined ? '' : String(value));

    // The X11 window id of an XWayland window (mutter describes them by it).
    function x11Window(window) {
        if (window.get_client_type() !== Meta.WindowClientType.X11)
            return 0;
        const match = /^0x([0-9a-f]+)/i.exec(text(window.get_description()));
        return match ? parseInt(match[1], 16) : 0;
    }

    // The names a window goes by: the desktop file the shell matched it to,
    // its GTK application id, its sandbox's id and both parts of WM_CLASS.
    function windowIds(window) {
        const app = Shell.WindowTracker.get_default().get_window_app(window);
        let desktop = app ? text(app.get_id()) : '';
        if (desktop.endsWith('.desktop'))
            desktop = desktop.slice(0, -'.desktop'.length);
        const ids = [desktop, text(window.get_gtk_application_id()), text(window.get_sandboxed_app_id()),
            text(window.get_wm_class()), text(window.get_wm_class_instance())];
        return ids.filter((id, i) => id !== '' && !ids.slice(0, i).includes(id));
    }

    function isListed(window) {
        return window && !window.is_override_redirect() && !window.skip_taskbar &&
            window.get_window_type() === Meta.WindowType.NORMAL;
    }

    function rect(r) {
        return new GLib.Variant('(iiii)', [r.x, r.y, r.width, r.height]);
    }

    function describe(window) {
        return {
            id: new GLib.Variant('t', window.get_id()),
            ids: new GLib.Variant('as', windowIds(window)),
            pid: new GLib.Variant('i', window.get_pid()),
            x11: new GLib.Variant('u', x11Window(window)),
            wayland: new GLib.Variant('b', window.get_client_type() === Meta.WindowClientType.WAYLAND),
        };
    }

    function describeActive(window) {
        if (!window)
            return {};
        const active = describe(window);
        active.title = new GLib.Variant('s', text(window.get_title()));
        active.fullScreen = new GLib.Variant('b', window.is_fullscreen());
        active.frame = rect(window.get_frame_rect());
        const monitor = window.get_monitor();
        if (monitor >= 0)
            active.monitor = rect(global.display.get_monitor_geometry(monitor));
        return active;
    }

    return class TarnwickShell {
        enable() {
            this._owner = null;
            this._areas = [];
            this._inside = false;
            this._pointerWatch = null;
            this._clockAside = false;
            this._clockHome = null;
            this._bannersAligned = false;
            this._watched = null;
            this._windowSignals = new Map();
            this._sent = {};
            this._flushId = 0;

            this._exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
            this._exported.export(Gio.DBus.session, OBJECT_PATH);
            this._nameWatch = Gio.bus_watch_name(Gio.BusType.SESSION, BUS_NAME, Gio.BusNameWatcherFlags.NONE,
                (connection, name, owner) => this._ownerChanged(owner),
                () => this._ownerChanged(null));

            const display = global.display;
            this._displaySignals = [
                display.connect('notify::focus-window', () => this._followFocus()),
                display.connect('window-created', (d, window) => this._track(window)),
            ];
            for (const actor of global.get_window_actors())
                this._track(actor.meta_window);
            this._followFocus();

            this._panelSignal = Main.panel.connect('notify::height', () => this._changed('topBar'));
            this._overviewSignals = [
                Main.overview.connect('showing', () => this._changed('overview')),
                Main.overview.connect('hidden', () => this._changed('overview')),
            ];
            // A change of session mode (the lock screen and back) lays the
            // top bar out again, clock included.
            this._modeSignal = Main.sessionMode.connect('updated', () => this._placeClock());
        }

        disable() {
            this._setWatchedAreas([]);
            this._clockAside = false;
            this._owner = null;
            this._placeClock();
            this._alignBanners();
            Main.sessionMode.disconnect(this._modeSignal);
            Main.panel.disconnect(this._panelSignal);
            for (const id of this._overviewSignals)
                Main.overview.disconnect(id);
            for (const id of this._displaySignals)
                global.display.disconnect(id);
            this._follow(null);
            for (const [window, ids] of this._windowSignals)
                ids.forEach(id => window.disconnect(id));
            this._windowSignals.clear();
            if (this._flushId)
                GLib.source_remove(this._flushId);
            this._flushId = 0;
            Gio.bus_unwatch_name(this._nameWatch);
            this._exported.unexport();
            this._exported = null;
            this._owner = null;
        }

        // Calls from anyone but the owner of Tarnwick's name are refused.
        _allowed(invocation) {
            if (this._owner && invocation.get_sender() === this._owner)
                return true;
            invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                `Only the owner of ${BUS_NAME} may call this`);
            return false;
        }

        GetStateAsync(params, invocation) {
            if (!this._allowed(invocation))
                return;
            invocation.return_value(new GLib.Variant('(a{sv})', [this._state()]));
        }

        WatchPointerAsync([areas], invocation) {
            if (!this._allowed(invocation))
                return;
            this._setWatchedAreas(areas.filter(([, , width, height]) => width > 0 && height > 0));
            invocation.return_value(null);
        }

        ActivateAsync([id], invocation) {
            if (!this._allowed(invocation))
                return;
            const window = global.display.list_all_windows().find(w => w.get_id() === id && isListed(w));
            if (window)
                Main.activateWindow(window);
            invocation.return_value(new GLib.Variant('(b)', [!!window]));
        }

        SetClockAsideAsync([aside], invocation) {
            if (!this._allowed(invocation))
                return;
            this._clockAside = aside;
            this._placeClock();
            invocation.return_value(null);
        }

        _ownerChanged(owner) {
            if (owner === this._owner)
                return;
            // A new owner (or none: Tarnwick quit or crashed) starts from
            // the shell as it was.
            this._owner = owner;
            this._setWatchedAreas([]);
            this._clockAside = false;
            this._placeClock();
            this._alignBanners();
            this._sent = {};
            // A new owner hears at once that the extension is there.
            if (owner)
                ['active', 'windows', 'topBar', 'overview'].forEach(key => this._changed(key));
        }

        _state() {
            return {
                active: new GLib.Variant('a{sv}', describeActive(this._focusWindow())),
                windows: new GLib.Variant('aa{sv}', this._windows().map(describe)),
                topBar: new GLib.Variant('i', Main.panel.visible ? Main.panel.height : 0),
                overview: new GLib.Variant('b', Main.overview.visible),
                pointerInside: new GLib.Variant('b', this._inside),
            };
        }

        _focusWindow() {
            const window = global.display.focus_window;
            return isListed(window) ? window : null;
        }

        // The listed windows, the one used last first.
        _windows() {
            return global.display.get_tab_list(Meta.TabList.NORMAL_ALL, null).filter(isListed);
        }

        // Reports gather for one pass of the main loop and go to the owner
        // alone, never to the whole bus.
        _changed(key) {
            this._pending = this._pending || new Set();
            this._pending.add(key);
            if (this._flushId)
                return;
            this._flushId = GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
                this._flushId = 0;
                this._flush();
                return GLib.SOURCE_REMOVE;
            });
        }

        _flush() {
            const keys = this._pending || new Set();
            this._pending = null;
            if (!this._owner)
                return;
            const state = this._state();
            const changes = {};
            for (const key of keys) {
                // Only what really changed: a title that stayed is not news.
                const printed = state[key].print(true);
                if (this._sent[key] === printed)
                    continue;
                this._sent[key] = printed;
                changes[key] = state[key];
            }
            if (Object.keys(changes).length === 0)
                return;
            Gio.DBus.session.emit_signal(this._owner, OBJECT_PATH, INTERFACE_NAME, 'StateChanged',
                new GLib.Variant('(a{sv})', [changes]));
        }

        _track(window) {
            if (!window || this._windowSignals.has(window))
                return;
            this._windowSignals.set(window, [
                window.connect('unmanaged', () => {
                    const ids = this._windowSignals.get(window) || [];
                    ids.forEach(id => window.disconnect(id));
                    this._windowSignals.delete(window);
                    if (this._watched === window)
                        this._follow(null);
                    this._changed('windows');
                    this._changed('active');
                }),
                window.connect('notify::wm-class', () => this._changed('windows')),
                window.connect('notify::gtk-application-id', () => this._changed('windows')),
            ]);
            this._changed('windows');
        }

        _followFocus() {
            this._follow(this._focusWindow());
            this._changed('active');
            this._changed('windows');
        }

        // The active window's own changes: full screen, title, place.
        _follow(window) {
            if (this._watched)
                this._watchedSignals.forEach(id => this._watched.disconnect(id));
            this._watched = window;
            this._watchedSignals = !window ? [] : [
                window.connect('notify::fullscreen', () => this._changed('active')),
                window.connect('notify::title', () => this._changed('active')),
                window.connect('position-changed', () => this._changed('active')),
                window.connect('size-changed', () => this._changed('active')),
            ];
        }

        _setWatchedAreas(areas) {
            this._areas = areas;
            this._alignBanners();
            if (areas.length === 0) {
                if (this._pointerWatch)
                    this._pointerWatch.remove();
                this._pointerWatch = null;
                this._inside = false;
                this._sent.pointerInside = undefined;
                return;
            }
            if (!this._pointerWatch) {
                this._pointerWatch = PointerWatcher.getPointerWatcher().addWatch(POINTER_INTERVAL_MS,
                    (x, y) => this._pointerAt(x, y));
            }
            const [x, y] = global.get_pointer();
            // New areas are judged at once, and told even when the answer is
            // the one given for the old areas.
            this._sent.pointerInside = undefined;
            this._pointerAt(x, y, true);
        }

        _pointerAt(x, y, always = false) {
            const inside = this._areas.some(([ax, ay, width, height]) =>
                x >= ax && x < ax + width && y >= ay && y < ay + height);
            if (inside === this._inside && !always)
                return;
            this._inside = inside;
            this._changed('pointerInside');
        }

        // How far the brell reaches below the top of the banners on the
        // primary monitor (the first watched area is the brell's outline).
        _bannerDrop() {
            const monitor = Main.layoutManager.primaryMonitor;
            if (!monitor || this._areas.length === 0)
                return 0;
            const [, trayTop] = Main.messageTray.get_transformed_position();
            const top = Number.isFinite(trayTop) ? trayTop : monitor.y + Main.panel.height;
            let bottom = 0;
            for (const [x, y, width, height] of this._areas) {
                if (x < monitor.x + monitor.width && x + width > monitor.x)
                    bottom = Math.max(bottom, y + height);
            }
            return bottom > top ? bottom - top + BANNER_GAP : 0;
        }

        // The clock moves to the start of the right-hand box of the top bar
        // while Tarnwick asks for it, and back where it was otherwise.
        _placeClock() {
            const dateMenu = Main.panel.statusArea.dateMenu;
            if (!dateMenu)
                return;
            const container = dateMenu.container;
            const center = Main.panel._centerBox;
            const right = Main.panel._rightBox;
            const parent = container.get_parent();
            if (this._clockAside && this._owner) {
                if (parent === right)
                    return;
                this._clockHome = {box: parent, index: parent ? parent.get_children().indexOf(container) : 0};
                if (parent)
                    parent.remove_child(container);
                right.insert_child_at_index(container, 0);
            } else if (parent === right && this._clockHome) {
                const home = this._clockHome.box || center;
                right.remove_child(container);
                home.insert_child_at_index(container, Math.min(this._clockHome.index, home.get_n_children()));
                this._clockHome = null;
            }
            this._alignBanners();
            this._changed('topBar');
        }

        // Banners drop from the right-hand side while Tarnwick runs, and below
        // the brell while it reaches under the top bar (a waiting request, the
        // open panel): on a narrow screen a banner at the side still meets it.
        // After, they drop from the side of the clock again, as the shell
        // places them.
        _alignBanners() {
            const bin = Main.messageTray._bannerBin;
            if (bin)
                bin.translation_y = this._owner ? this._bannerDrop() : 0;
            if (this._owner) {
                Main.messageTray.bannerAlignment = Clutter.ActorAlign.END;
                this._bannersAligned = true;
            } else if (this._bannersAligned) {
                const clock = Main.panel.statusArea.dateMenu?.container ?? null;
                Main.messageTray.bannerAlignment = clock && Main.panel._leftBox.contains(clock)
                    ? Clutter.ActorAlign.START
                    : clock && Main.panel._rightBox.contains(clock) ? Clutter.ActorAlign.END
                        : Clutter.ActorAlign.CENTER;
                this._bannersAligned = false;
            }
        }
    };
}

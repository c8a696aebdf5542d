-- Schema ORACLE: what the plant's server offers every session (DUAL, SYSDATE, USER, NVL, SUBSTR,
-- INSTR, TO_CHAR with NLS_NUMERIC_CHARACTERS, TRUNC of a date, date +/- days) and the
-- password-checked role switch. Connections put this schema before pg_catalog in search_path.
-- DECODE is rewritten into CASE by the connection's dialect: its search values and its results
-- are two independent type families, which a function signature cannot express.
CREATE SCHEMA IF NOT EXISTS oracle;
CREATE SCHEMA IF NOT EXISTS oracle_priv;
REVOKE ALL ON SCHEMA oracle_priv FROM PUBLIC;
CREATE EXTENSION IF NOT EXISTS pgcrypto WITH SCHEMA oracle_priv;

-- A session clock: in a database whose owner allows it (test stores), a session may fix the time
-- SYSDATE gives with the setting oracle.server_clock ('YYYY-MM-DD HH24:MI:SS'). Elsewhere setting it
-- is an error, so no session can stamp its work with a time of its choosing.
CREATE TABLE oracle_priv.session_clock_allowed (allowed boolean PRIMARY KEY CHECK (allowed));
REVOKE ALL ON oracle_priv.session_clock_allowed FROM PUBLIC;
CREATE FUNCTION oracle_priv.session_clock(p_clock text) RETURNS timestamp(0)
LANGUAGE plpgsql STABLE PARALLEL SAFE SECURITY DEFINER SET search_path = pg_catalog AS $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM oracle_priv.session_clock_allowed) THEN
        RAISE EXCEPTION 'this database does not allow a session clock (oracle.server_clock)' USING ERRCODE = '42501';
    END IF;
    RETURN p_clock::timestamp(0);
END $$;
GRANT EXECUTE ON FUNCTION oracle_priv.session_clock(text) TO PUBLIC;

-- Server time as a date: whole seconds, constant within one statement.
CREATE FUNCTION oracle.sysdate() RETURNS timestamp(0)
LANGUAGE sql STABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN coalesce(current_setting('oracle.server_clock', true), '') = ''
                THEN date_trunc('second', statement_timestamp()::timestamp)::timestamp(0)
                ELSE oracle_priv.session_clock(current_setting('oracle.server_clock', true)) END
$$;

-- Session user in upper case, as the plant's server names users. The login user, not the
-- role enabled afterwards.
CREATE FUNCTION oracle."user"() RETURNS varchar
LANGUAGE sql STABLE PARALLEL SAFE AS $$ SELECT upper(session_user::text)::varchar $$;

CREATE VIEW oracle.dual AS SELECT 'X'::varchar(1) AS dummy, oracle.sysdate() AS sysdate, oracle."user"() AS "user";

CREATE FUNCTION oracle.nvl(anycompatible, anycompatible) RETURNS anycompatible
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT coalesce($1, $2) $$;

-- SUBSTR: start 0 counts as 1, a negative start counts from the end, an empty result is null.
CREATE FUNCTION oracle.substr_core(s text, start numeric, len numeric, has_len boolean) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    p integer;
    n integer := length(s);
BEGIN
    IF s IS NULL OR start IS NULL OR (has_len AND len IS NULL) THEN RETURN NULL; END IF;
    p := trunc(start);
    IF p = 0 THEN p := 1; END IF;
    IF p < 0 THEN p := n + p + 1; END IF;
    IF p < 1 OR p > n THEN RETURN NULL; END IF;
    IF NOT has_len THEN RETURN pg_catalog.substr(s, p); END IF;
    IF trunc(len) < 1 THEN RETURN NULL; END IF;
    RETURN pg_catalog.substr(s, p, least(trunc(len), n)::integer);
END $$;
CREATE FUNCTION oracle.substr(s text, start numeric) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.substr_core(s, start, NULL, false) $$;
CREATE FUNCTION oracle.substr(s text, start numeric, len numeric) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.substr_core(s, start, len, true) $$;
CREATE FUNCTION oracle.substr(s text, start integer) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.substr_core(s, start, NULL, false) $$;
CREATE FUNCTION oracle.substr(s text, start integer, len integer) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.substr_core(s, start, len, true) $$;

-- INSTR(s, sub[, position[, occurrence]]): 1-based position, 0 when absent; a negative
-- position searches backwards from that many characters before the end.
CREATE FUNCTION oracle.instr(s text, sub text, pos numeric DEFAULT 1, occurrence numeric DEFAULT 1) RETURNS numeric
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    p integer := trunc(pos);
    k integer := trunc(occurrence);
    n integer := length(s);
    m integer := length(sub);
    found integer := 0;
BEGIN
    IF s IS NULL OR sub IS NULL OR pos IS NULL OR occurrence IS NULL OR m = 0 THEN RETURN NULL; END IF;
    IF p = 0 OR k < 1 THEN RETURN 0; END IF;
    IF p > 0 THEN
        FOR i IN p .. n - m + 1 LOOP
            IF pg_catalog.substr(s, i, m) = sub THEN
                found := found + 1;
                IF found = k THEN RETURN i; END IF;
            END IF;
        END LOOP;
    ELSE
        FOR i IN REVERSE least(n + p + 1, n - m + 1) .. 1 LOOP
            IF pg_catalog.substr(s, i, m) = sub THEN
                found := found + 1;
                IF found = k THEN RETURN i; END IF;
            END IF;
        END LOOP;
    END IF;
    RETURN 0;
END $$;

-- NVL of two texts: an empty text is null, as on the plant's server.
CREATE FUNCTION oracle.nvl(text, text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT coalesce(nullif($1, ''), $2) $$;

-- TO_CHAR(number) without a model: shortest text, no leading zero before the decimal point.
CREATE FUNCTION oracle.to_char(v numeric) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT regexp_replace(trim_scale(v)::text, '^(-?)0\.', '\1.')
$$;
CREATE FUNCTION oracle.to_char(v double precision) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.to_char(v::numeric) $$;
CREATE FUNCTION oracle.to_char(v timestamp) RETURNS text
LANGUAGE sql STABLE PARALLEL SAFE AS $$ SELECT pg_catalog.to_char(v, 'DD/MM/YY') $$;
CREATE FUNCTION oracle.to_char(v text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT nullif(v, '') $$;

-- RPAD / LPAD: a null or empty text, length or fill, or a length below 1, gives null; a longer
-- text is cut to the length. Numbers are padded as their shortest text. The (text, integer)
-- forms hide the server's own, which keep empty texts.
CREATE FUNCTION oracle.pad_core(s text, len numeric, fill text, at_right boolean) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN s IS NULL OR s = '' OR len IS NULL OR pg_catalog.trunc(len) < 1 OR fill IS NULL OR fill = '' THEN NULL
                WHEN at_right THEN pg_catalog.rpad(s, pg_catalog.trunc(len)::integer, fill)
                ELSE pg_catalog.lpad(s, pg_catalog.trunc(len)::integer, fill) END
$$;
CREATE FUNCTION oracle.rpad(s text, len integer) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.pad_core(s, len, ' ', true) $$;
CREATE FUNCTION oracle.rpad(s text, len integer, fill text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.pad_core(s, len, fill, true) $$;
CREATE FUNCTION oracle.rpad(s text, len numeric) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.pad_core(s, len, ' ', true) $$;
CREATE FUNCTION oracle.rpad(s text, len numeric, fill text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.pad_core(s, len, fill, true) $$;
CREATE FUNCTION oracle.lpad(s text, len integer) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.pad_core(s, len, ' ', false) $$;
CREATE FUNCTION oracle.lpad(s text, len integer, fill text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.pad_core(s, len, fill, false) $$;
CREATE FUNCTION oracle.lpad(s text, len numeric) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.pad_core(s, len, ' ', false) $$;
CREATE FUNCTION oracle.lpad(s text, len numeric, fill text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.pad_core(s, len, fill, false) $$;
CREATE FUNCTION oracle.rpad(s numeric, len numeric) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.pad_core(oracle.to_char(s), len, ' ', true) $$;
CREATE FUNCTION oracle.rpad(s numeric, len numeric, fill text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.pad_core(oracle.to_char(s), len, fill, true) $$;
CREATE FUNCTION oracle.lpad(s numeric, len numeric) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.pad_core(oracle.to_char(s), len, ' ', false) $$;
CREATE FUNCTION oracle.lpad(s numeric, len numeric, fill text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.pad_core(oracle.to_char(s), len, fill, false) $$;

-- NLS_NUMERIC_CHARACTERS='dg': the decimal and the group character.
CREATE FUNCTION oracle.nls_numeric_characters(nls text) RETURNS text[]
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    t text := btrim(nls, E' \t\r\n');
    eq integer := position('=' IN t);
    val text;
BEGIN
    IF eq = 0 OR upper(btrim(left(t, eq - 1), E' \t\r\n')) <> 'NLS_NUMERIC_CHARACTERS' THEN
        RAISE EXCEPTION 'ORA-12702: invalid NLS parameter string used in SQL function: %', nls USING ERRCODE = '22023';
    END IF;
    val := btrim(pg_catalog.substr(t, eq + 1), E' \t\r\n');
    IF length(val) >= 2 AND left(val, 1) = '''' AND right(val, 1) = '''' THEN
        val := pg_catalog.substr(val, 2, length(val) - 2);
    END IF;
    IF length(val) <> 2 OR left(val, 1) = right(val, 1) OR val ~ '[0-9+<>-]' THEN
        RAISE EXCEPTION 'ORA-12702: invalid NLS parameter string used in SQL function: %', nls USING ERRCODE = '22023';
    END IF;
    RETURN ARRAY[left(val, 1), right(val, 1)];
END $$;

-- Number model elements: FM, a leading S, 9, 0, G or ",", D or "." (once), a trailing S or MI.
-- Digits are rounded half away from zero; a value too wide for the model gives '#' characters.
CREATE FUNCTION oracle.format_number(v numeric, model text, dec_char text, grp_char text) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    up text := upper(model);
    n integer := length(model);
    i integer := 1;
    fm boolean := false;
    sgn text := 'default';
    toks text := '';   -- one letter per element: 9, 0, G, D
    outs text := '';   -- the character each separator element prints
    int_digits integer := 0;
    frac_digits integer := 0;
    seen_decimal boolean := false;
    c text;
    o text;
    width integer;
    digits text;
    ip text;
    fp text := '';
    negative boolean;
    zero_from integer;
    pos integer := 0;
    from_right integer;
    body text := '';
    int_pos integer := 0;
    frac_pos integer := 0;
    printed_left boolean := false;
    first_printed integer := 0;
    lead text;
    num text;
    k integer;
    frac_left integer;
    s text;
BEGIN
    IF left(up, 2) = 'FM' THEN fm := true; i := 3; END IF;
    IF i <= n AND pg_catalog.substr(up, i, 1) = 'S' THEN sgn := 'leading'; i := i + 1; END IF;
    WHILE i <= n LOOP
        c := pg_catalog.substr(up, i, 1);
        IF c IN ('9', '0') THEN
            toks := toks || c;
            outs := outs || c;
            IF seen_decimal THEN frac_digits := frac_digits + 1; ELSE int_digits := int_digits + 1; END IF;
            i := i + 1;
        ELSIF c IN ('G', ',') THEN
            IF seen_decimal THEN
                RAISE EXCEPTION 'ORA-01481: invalid number format model ''%'': group separator after the decimal character', model
                    USING ERRCODE = '22023';
            END IF;
            IF int_digits = 0 THEN
                RAISE EXCEPTION 'ORA-01481: invalid number format model ''%'': group separator before the first digit', model
                    USING ERRCODE = '22023';
            END IF;
            toks := toks || 'G';
            outs := outs || CASE WHEN c = 'G' THEN grp_char ELSE ',' END;
            i := i + 1;
        ELSIF c IN ('D', '.') THEN
            IF seen_decimal THEN
                RAISE EXCEPTION 'ORA-01481: invalid number format model ''%'': more than one decimal character', model
                    USING ERRCODE = '22023';
            END IF;
            seen_decimal := true;
            toks := toks || 'D';
            outs := outs || CASE WHEN c = 'D' THEN dec_char ELSE '.' END;
            i := i + 1;
        ELSIF c = 'S' AND i = n AND sgn = 'default' THEN
            sgn := 'trailing';
            i := i + 1;
        ELSIF pg_catalog.substr(up, i) = 'MI' AND sgn = 'default' THEN
            sgn := 'minus';
            i := n + 1;
        ELSE
            RAISE EXCEPTION 'ORA-01481: invalid number format model ''%'': element ''%'' is not supported', model,
                pg_catalog.substr(model, i, 1) USING ERRCODE = '22023';
        END IF;
    END LOOP;
    IF int_digits + frac_digits = 0 THEN
        RAISE EXCEPTION 'ORA-01481: invalid number format model ''%'': no digit element', model USING ERRCODE = '22023';
    END IF;

    width := length(toks) + 1; -- the sign takes one position in every form
    IF v = 'NaN'::numeric THEN RETURN repeat('#', width); END IF;

    digits := pg_catalog.round(abs(v), frac_digits)::text;
    IF position('.' IN digits) > 0 THEN
        fp := split_part(digits, '.', 2);
        digits := split_part(digits, '.', 1);
    END IF;
    ip := ltrim(digits, '0');
    negative := v < 0 AND NOT (ip = '' AND fp !~ '[1-9]');
    IF ip = '' AND frac_digits = 0 THEN ip := '0'; END IF;
    IF length(ip) > int_digits THEN RETURN repeat('#', width); END IF;

    -- Digit position (from the left, integer part) where leading zeros begin.
    zero_from := int_digits;
    FOR j IN 1 .. length(toks) LOOP
        c := pg_catalog.substr(toks, j, 1);
        EXIT WHEN c = 'D';
        IF c = '0' THEN zero_from := pos; EXIT; END IF;
        IF c = '9' THEN pos := pos + 1; END IF;
    END LOOP;

    -- Body characters; leading blanks are the positions not printed.
    FOR j IN 1 .. length(toks) LOOP
        c := pg_catalog.substr(toks, j, 1);
        o := ' ';
        IF c IN ('9', '0') THEN
            IF frac_pos > 0 OR int_pos >= int_digits THEN
                o := pg_catalog.substr(fp, frac_pos, 1);
                frac_pos := frac_pos + 1;
            ELSE
                from_right := int_digits - 1 - int_pos;
                IF from_right < length(ip) THEN
                    o := pg_catalog.substr(ip, length(ip) - from_right, 1);
                ELSIF int_pos >= zero_from THEN
                    o := '0';
                END IF;
                int_pos := int_pos + 1;
            END IF;
            IF o <> ' ' THEN printed_left := true; END IF;
        ELSIF c = 'G' THEN
            IF printed_left THEN o := pg_catalog.substr(outs, j, 1); END IF;
        ELSE
            o := pg_catalog.substr(outs, j, 1);
            frac_pos := 1;
            int_pos := int_digits;
        END IF;
        IF o <> ' ' AND first_printed = 0 THEN first_printed := length(body) + 1; END IF;
        body := body || o;
    END LOOP;
    IF first_printed = 0 THEN first_printed := length(body) + 1; END IF;
    lead := left(body, first_printed - 1);
    num := pg_catalog.substr(body, first_printed);

    IF fm THEN
        -- Fill mode drops the blanks and the trailing zeros of '9' fraction positions.
        k := length(toks);
        frac_left := frac_digits;
        WHILE frac_left > 0 AND pg_catalog.substr(toks, k, 1) = '9' AND right(num, 1) = '0' LOOP
            num := left(num, -1);
            frac_left := frac_left - 1;
            k := k - 1;
        END LOOP;
        IF num !~ '[0-9]' THEN num := '0' || num; END IF;
    END IF;

    IF sgn = 'default' THEN
        IF fm THEN RETURN CASE WHEN negative THEN '-' ELSE '' END || num; END IF;
        RETURN lead || CASE WHEN negative THEN '-' ELSE ' ' END || num;
    END IF;
    IF sgn = 'minus' THEN
        IF fm THEN RETURN num || CASE WHEN negative THEN '-' ELSE '' END; END IF;
        RETURN lead || num || CASE WHEN negative THEN '-' ELSE ' ' END;
    END IF;
    s := CASE WHEN negative THEN '-' ELSE '+' END;
    IF sgn = 'leading' THEN RETURN CASE WHEN fm THEN s || num ELSE lead || s || num END; END IF;
    RETURN CASE WHEN fm THEN num || s ELSE lead || num || s END;
END $$;

-- Date model elements: YYYY, YY, MM, DD, HH24, HH12, HH, MI, SS and "quoted text".
CREATE FUNCTION oracle.format_date(v timestamp, model text) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    rest text;
BEGIN
    IF (length(model) - length(replace(model, '"', ''))) % 2 = 1 THEN
        RAISE EXCEPTION 'ORA-01861: literal does not match format string' USING ERRCODE = '22007';
    END IF;
    rest := regexp_replace(regexp_replace(upper(model), '"[^"]*"', '', 'g'), 'YYYY|YY|MM|MI|DD|HH24|HH12|HH|SS', '', 'g');
    IF rest ~ '[A-Z0-9]' THEN
        RAISE EXCEPTION 'ORA-01821: date format not recognized: %', model USING ERRCODE = '22007';
    END IF;
    RETURN pg_catalog.to_char(v, model);
END $$;

-- TO_CHAR(value, model[, NLS text]): a null or empty model or NLS text gives null. D and G write
-- the NLS_NUMERIC_CHARACTERS decimal and group characters; "." and "," stay a full stop and a
-- comma. A text is taken as a number. The forms for each numeric type hide the server's own.
CREATE FUNCTION oracle.to_char(v numeric, model text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN v IS NULL OR model IS NULL OR model = '' THEN NULL ELSE oracle.format_number(v, model, '.', ',') END
$$;
CREATE FUNCTION oracle.to_char(v numeric, model text, nls text) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    chars text[];
BEGIN
    IF v IS NULL OR model IS NULL OR model = '' OR nls IS NULL OR nls = '' THEN RETURN NULL; END IF;
    chars := oracle.nls_numeric_characters(nls);
    RETURN oracle.format_number(v, model, chars[1], chars[2]);
END $$;
CREATE FUNCTION oracle.to_char(v integer, model text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.to_char(v::numeric, model) $$;
CREATE FUNCTION oracle.to_char(v bigint, model text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.to_char(v::numeric, model) $$;
CREATE FUNCTION oracle.to_char(v real, model text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.to_char(v::numeric, model) $$;
CREATE FUNCTION oracle.to_char(v double precision, model text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.to_char(v::numeric, model) $$;
CREATE FUNCTION oracle.to_char(v double precision, model text, nls text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.to_char(v::numeric, model, nls) $$;
CREATE FUNCTION oracle.to_char(v timestamp, model text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN v IS NULL OR model IS NULL OR model = '' THEN NULL ELSE oracle.format_date(v, model) END
$$;
CREATE FUNCTION oracle.to_char(v timestamp, model text, nls text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN nls IS NULL OR nls = '' THEN NULL ELSE oracle.to_char(v, model) END
$$;
CREATE FUNCTION oracle.to_number(v text) RETURNS numeric
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
BEGIN
    IF v IS NULL OR btrim(v) = '' THEN RETURN NULL; END IF;
    RETURN btrim(v)::numeric;
EXCEPTION WHEN invalid_text_representation THEN
    RAISE EXCEPTION 'ORA-01722: invalid number' USING ERRCODE = '22018';
END $$;
CREATE FUNCTION oracle.to_char(v text, model text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.to_char(oracle.to_number(v), model) $$;
CREATE FUNCTION oracle.to_char(v text, model text, nls text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.to_char(oracle.to_number(v), model, nls) $$;

-- TRUNC(date[, unit]): the day (or the given unit) the date falls in.
CREATE FUNCTION oracle.trunc(v timestamp, unit text DEFAULT 'DD') RETURNS timestamp(0)
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT date_trunc(CASE upper(unit)
                          WHEN 'YYYY' THEN 'year' WHEN 'YEAR' THEN 'year' WHEN 'YY' THEN 'year'
                          WHEN 'MM' THEN 'month' WHEN 'MONTH' THEN 'month' WHEN 'MON' THEN 'month'
                          WHEN 'HH' THEN 'hour' WHEN 'HH24' THEN 'hour' WHEN 'MI' THEN 'minute'
                          ELSE 'day' END, v)::timestamp(0)
$$;

-- Date arithmetic in days.
CREATE FUNCTION oracle.date_plus_days(timestamp, numeric) RETURNS timestamp(0)
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT ($1 + $2 * interval '1 day')::timestamp(0) $$;
CREATE FUNCTION oracle.date_minus_days(timestamp, numeric) RETURNS timestamp(0)
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT ($1 - $2 * interval '1 day')::timestamp(0) $$;
CREATE OPERATOR oracle.+ (LEFTARG = timestamp, RIGHTARG = numeric, FUNCTION = oracle.date_plus_days);
CREATE OPERATOR oracle.- (LEFTARG = timestamp, RIGHTARG = numeric, FUNCTION = oracle.date_minus_days);

-- Password-protected roles. PostgreSQL has no role passwords: membership decides who may use a
-- role. Login roles are NOINHERIT members of the host role, so a session has none of its rights
-- until the role is enabled; enabling goes through oracle.set_role. The password never travels:
-- the server keeps the key derived from it (PBKDF2-HMAC-SHA256 with a salt of its own), hands a
-- session a one-time nonce (oracle.role_challenge), and the session answers with the HMAC-SHA256
-- of the nonce under that key. What a log of the statements holds (the answer to a nonce already
-- used) opens nothing. Only the owner of this schema can read the keys and the nonces.
CREATE TABLE oracle_priv.role_password (
    role_name  name PRIMARY KEY,
    salt       bytea NOT NULL,
    rounds     integer NOT NULL CHECK (rounds > 0),
    key        bytea NOT NULL
);
REVOKE ALL ON oracle_priv.role_password FROM PUBLIC;

-- The nonce handed to a session: one per backend, usable only by that backend, replaced by the
-- next challenge and taken away by a right answer.
CREATE TABLE oracle_priv.role_challenge (
    backend_pid   integer PRIMARY KEY,
    backend_start timestamptz NOT NULL,
    role_name     name NOT NULL,
    nonce         bytea NOT NULL,
    issued        timestamptz NOT NULL
);
REVOKE ALL ON oracle_priv.role_challenge FROM PUBLIC;

CREATE FUNCTION oracle_priv.backend_start() RETURNS timestamptz
LANGUAGE sql STABLE SET search_path = pg_catalog AS $$
    SELECT backend_start FROM pg_catalog.pg_stat_activity WHERE pid = pg_catalog.pg_backend_pid()
$$;

-- Stores the key of a role password: the salt, the rounds and the derived key, as the client
-- derives it (the password itself is never sent to the server).
CREATE FUNCTION oracle_priv.set_role_key(p_role text, p_salt bytea, p_rounds integer, p_key bytea) RETURNS void
LANGUAGE sql SECURITY INVOKER SET search_path = pg_catalog AS $$
    INSERT INTO oracle_priv.role_password (role_name, salt, rounds, key)
    VALUES (lower(p_role), p_salt, p_rounds, p_key)
    ON CONFLICT (role_name) DO UPDATE SET salt = excluded.salt, rounds = excluded.rounds, key = excluded.key
$$;
REVOKE ALL ON FUNCTION oracle_priv.set_role_key(text, bytea, integer, bytea) FROM PUBLIC;

-- A fresh nonce for this session, with the salt and rounds of the role's key (hexadecimal). A role
-- without a password gets a nonce and salt too, so the answer does not tell which roles exist.
CREATE FUNCTION oracle.role_challenge(p_role text, OUT nonce text, OUT salt text, OUT rounds integer)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
    v_nonce bytea := oracle_priv.gen_random_bytes(32);
BEGIN
    INSERT INTO oracle_priv.role_challenge (backend_pid, backend_start, role_name, nonce, issued)
    VALUES (pg_backend_pid(), oracle_priv.backend_start(), lower(p_role), v_nonce, clock_timestamp())
    ON CONFLICT (backend_pid) DO UPDATE
        SET backend_start = excluded.backend_start, role_name = excluded.role_name, nonce = excluded.nonce, issued = excluded.issued;
    SELECT encode(r.salt, 'hex'), r.rounds INTO salt, rounds FROM oracle_priv.role_password r WHERE r.role_name = lower(p_role);
    IF NOT FOUND THEN
        salt := encode(oracle_priv.digest(lower(p_role) || current_database(), 'sha256'), 'hex');
        rounds := 10000;
    END IF;
    nonce := encode(v_nonce, 'hex');
END $$;
GRANT EXECUTE ON FUNCTION oracle.role_challenge(text) TO PUBLIC;

-- Checks the answer to this session's nonce (valid for one minute).
CREATE FUNCTION oracle_priv.role_proof_ok(p_role text, p_proof text) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
    c oracle_priv.role_challenge%ROWTYPE;
    v_key bytea;
BEGIN
    DELETE FROM oracle_priv.role_challenge WHERE backend_pid = pg_backend_pid() RETURNING * INTO c;
    IF NOT FOUND OR c.backend_start IS DISTINCT FROM oracle_priv.backend_start() OR c.role_name <> lower(p_role)
       OR c.issued < clock_timestamp() - interval '1 minute' OR p_proof IS NULL OR p_proof !~ '^[0-9a-fA-F]{64}$' THEN
        RETURN false;
    END IF;
    SELECT key INTO v_key FROM oracle_priv.role_password WHERE role_name = lower(p_role);
    IF NOT FOUND THEN
        RETURN false;
    END IF;
    RETURN oracle_priv.hmac(c.nonce, v_key, 'sha256') = decode(p_proof, 'hex');
END $$;
-- Callable by everyone (oracle.set_role runs as the caller); it answers only true or false.
GRANT EXECUTE ON FUNCTION oracle_priv.role_proof_ok(text, text) TO PUBLIC;

-- SET ROLE <role> IDENTIFIED BY <password>, as the answer to this session's nonce.
CREATE FUNCTION oracle.set_role(p_role text, p_proof text) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
    IF NOT pg_catalog.pg_has_role(session_user, lower(p_role), 'MEMBER') THEN
        RAISE EXCEPTION 'role "%" not granted to user "%"', upper(p_role), upper(session_user::text)
            USING ERRCODE = '42501';
    END IF;
    IF NOT oracle_priv.role_proof_ok(p_role, p_proof) THEN
        RAISE EXCEPTION 'missing or invalid password for role "%"', upper(p_role) USING ERRCODE = '28P01';
    END IF;
    PERFORM pg_catalog.set_config('role', lower(p_role), false);
END $$;

GRANT USAGE ON SCHEMA oracle TO PUBLIC;
GRANT USAGE ON SCHEMA oracle_priv TO PUBLIC;
GRANT SELECT ON oracle.dual TO PUBLIC;
